#include "Ferrow/Window/StatusSlot.h"

#include "Ferrow/Brand/Motion.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <cmath>

namespace Ferrow {

StatusSlot::StatusSlot(const ViewEnv& env, QWidget* panel, QWidget* hairline, QWidget* parent)
    : QWidget(parent), m_env(env), m_panel(panel), m_hairline(hairline)
{
    setObjectName(QStringLiteral("statusSlot"));
    m_panel->setParent(this);
    m_panel->move(0, 0);
}

void StatusSlot::setPanelWidth(int width)
{
    // Its width unless the row is short of room for the panels beside it: then it gives some up
    // rather than run past the window's edge.
    m_width = width;
    setMinimumWidth(std::min(width, leastWidth));
    setMaximumWidth(width);
    updateGeometry();
}

QSize StatusSlot::sizeHint() const
{
    return QSize(m_width, QWidget::sizeHint().height());
}

bool StatusSlot::moving() const
{
    return m_motion && m_motion->state() == QAbstractAnimation::Running;
}

void StatusSlot::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    const bool first = !m_shown.has_value();
    m_shown = shown;
    const bool animate = !first && !m_env.reduceMotion && !m_env.isSnapshot && window()->isVisible();
    if (!animate) {
        if (m_motion)
            m_motion->stop();
        settle();
        return;
    }
    if (!m_motion) {
        m_motion = new QVariantAnimation(this);
        m_motion->setEasingCurve(Motion::curve());
        connect(m_motion, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { step(value.toDouble()); });
        connect(m_motion, &QVariantAnimation::finished, this, &StatusSlot::settle);
    }
    m_motion->stop();
    // A turn in the middle of a motion goes on from where the panel stands.
    const bool wasHidden = !isVisible();
    if (!m_fade) {
        m_fade = new QGraphicsOpacityEffect(m_panel);
        m_fade->setOpacity(wasHidden ? 0.0 : 1.0);
        m_panel->setGraphicsEffect(m_fade);
    }
    const double from = m_fade->opacity();
    if (shown) {
        setVisible(true);
        if (m_hairline)
            m_hairline->setVisible(true);
    }
    m_motion->setStartValue(from);
    m_motion->setEndValue(shown ? 1.0 : 0.0);
    m_motion->setDuration(shown ? showMs : hideMs);
    step(from);
    m_motion->start();
}

void StatusSlot::step(double opacity)
{
    if (m_fade)
        m_fade->setOpacity(opacity);
    // It slides in only; it leaves fading where it stands.
    m_offset = shown() ? static_cast<int>(std::lround(slideFrom * (1.0 - opacity))) : 0;
    m_panel->setGeometry(m_offset, 0, width(), height());
}

void StatusSlot::settle()
{
    if (m_fade)
        m_panel->setGraphicsEffect(nullptr);
    m_offset = 0;
    m_panel->setGeometry(0, 0, width(), height());
    setVisible(shown());
    if (m_hairline)
        m_hairline->setVisible(shown());
}

void StatusSlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_panel->setGeometry(m_offset, 0, width(), height());
}

} // namespace Ferrow
