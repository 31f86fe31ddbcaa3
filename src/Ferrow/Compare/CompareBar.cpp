#include "Ferrow/Compare/CompareBar.h"

#include "Ferrow/Brand/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

namespace Ferrow {

CompareBar::CompareBar(const ViewEnv& env, std::optional<double> fraction, QWidget* parent)
    : QWidget(parent), m_env(env), m_shown(clamped(fraction))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double CompareBar::clamped(std::optional<double> fraction)
{
    if (!fraction || std::isnan(*fraction))
        return 0;
    return std::clamp(*fraction, 0.0, 1.0);
}

void CompareBar::setFraction(std::optional<double> fraction)
{
    const double target = clamped(fraction);
    if (m_glide)
        m_glide->stop();
    // A still picture or a desktop that asks for less motion never catches the bar half-way.
    if (m_env.reduceMotion || m_env.isSnapshot || !isVisible()) {
        m_shown = target;
        update();
        return;
    }
    if (!m_glide) {
        m_glide = new QVariantAnimation(this);
        m_glide->setDuration(glideMs);
        m_glide->setEasingCurve(QEasingCurve::Linear);
        connect(m_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_shown = value.toDouble();
            update();
        });
    }
    m_glide->setStartValue(m_shown);
    m_glide->setEndValue(target);
    m_glide->start();
}

void CompareBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    painter.setBrush(Palette::panel2());
    painter.drawRoundedRect(track, radius, radius);
    const qreal filled = track.width() * m_shown;
    if (filled <= 0)
        return;
    // The fill keeps its capsule ends even while narrower than the bar is high.
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    painter.setClipPath(clip);
    painter.setBrush(Palette::motion());
    painter.drawRoundedRect(QRectF(0, 0, filled, track.height()), radius, radius);
}

} // namespace Ferrow
