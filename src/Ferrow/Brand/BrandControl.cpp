#include "Ferrow/Brand/BrandControl.h"

#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Motion.h"
#include "Ferrow/Brand/Palette.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace Ferrow {

namespace {

class ControlAccessible final : public QAccessibleWidget {
public:
    explicit ControlAccessible(BrandControl* control) : QAccessibleWidget(control, control->accessibleRole())
    {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QAccessible::State own = control()->accessibleState();
        s.selected = own.selected;
        s.selectable = own.selectable;
        s.checkable = own.checkable;
        s.checked = own.checked;
        s.disabled = own.disabled;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return control()->accessibleName();
        return QAccessibleWidget::text(t);
    }

private:
    BrandControl* control() const { return static_cast<BrandControl*>(widget()); }
};

QAccessibleInterface* factory(const QString& /*className*/, QObject* object)
{
    if (auto* control = qobject_cast<BrandControl*>(object))
        return new ControlAccessible(control);
    return nullptr;
}

} // namespace

Tween::Tween(QWidget& owner, const ViewEnv& env, qreal start, int milliseconds)
    : m_owner(owner), m_reduce(env.reduceMotion), m_milliseconds(milliseconds), m_value(start),
      m_target(start)
{}

Tween::~Tween() = default;

void Tween::setTarget(qreal target)
{
    if (qFuzzyCompare(target + 1, m_target + 1))
        return;
    m_target = target;
    if (m_reduce || !m_owner.isVisible()) {
        if (m_animation)
            m_animation->stop();
        m_value = target;
        m_owner.update();
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(&m_owner);
        m_animation->setEasingCurve(Motion::curve());
        m_animation->setDuration(m_milliseconds);
        QObject::connect(m_animation, &QVariantAnimation::valueChanged, &m_owner, [this](const QVariant& v) {
            m_value = v.toReal();
            m_owner.update();
        });
    }
    m_animation->stop();
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

void Tween::jumpTo(qreal value)
{
    if (m_animation)
        m_animation->stop();
    m_value = value;
    m_target = value;
    m_owner.update();
}

BrandControl::BrandControl(const ViewEnv& env, qreal pressScale, QWidget* parent)
    : QWidget(parent), m_env(env), m_pressScale(pressScale), m_hover(*this, env, 0, Motion::hoverMs),
      m_press(*this, env, 1, Motion::pressMs)
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    if (env.tips)
        env.tips->attach(*this, [this] { return tip(); });
}

void BrandControl::setOn(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // A control that cannot act is no Tab stop: the keys would land on it and do nothing.
    if (!enabled) {
        setPressed(false);
        if (hasFocus())
            focusNextChild();
    }
    setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
    update();
}

QAccessible::State BrandControl::accessibleState() const
{
    QAccessible::State s;
    s.disabled = !isOn();
    return s;
}

void BrandControl::click()
{
    if (isOn())
        activated();
}

void BrandControl::applyPress(QPainter& painter) const
{
    const qreal scale = m_press.value();
    if (qFuzzyCompare(scale, 1.0))
        return;
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
}

QPainterPath BrandControl::focusShape() const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    return shape;
}

bool BrandControl::event(QEvent* event)
{
    // The ring shows where the keys act once the keys brought the focus here; the focus an activated
    // window hands its first control by itself, or a click, shows none.
    // One control holds the focus at a time: the one the keys brought it to, if any, is kept here.
    static const QWidget* keyFocused = nullptr;
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool byKeys = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                            reason == Qt::ShortcutFocusReason;
        keyFocused = byKeys ? this : nullptr;
        update();
    } else if (event->type() == QEvent::FocusOut) {
        if (keyFocused == this)
            keyFocused = nullptr;
        update();
    }
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && hasFocus() && keyFocused == this) {
        // Drawn after the control's own painting, inside its shape, so that no fill covers it and no
        // neighbour cuts it off.
        QPainter painter(this);
        paintFocusRing(painter, focusShape());
    }
    return handled;
}

void BrandControl::paintFocusRing(QPainter& painter, const QPainterPath& shape)
{
    const QRectF bounds = shape.boundingRect();
    if (bounds.width() <= 2 || bounds.height() <= 2)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QTransform inward;
    inward.translate(bounds.center().x(), bounds.center().y());
    inward.scale((bounds.width() - 2) / bounds.width(), (bounds.height() - 2) / bounds.height());
    inward.translate(-bounds.center().x(), -bounds.center().y());
    painter.setPen(QPen(Palette::accent(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inward.map(shape));
    painter.restore();
}

void BrandControl::setPressed(bool pressed)
{
    m_pressed = pressed;
    // With reduced motion nothing shrinks.
    m_press.setTarget(pressed && !m_env.reduceMotion ? m_pressScale : 1.0);
}

void BrandControl::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    m_hover.setTarget(1);
    emit hoverChanged(true);
}

void BrandControl::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    m_hover.setTarget(0);
    emit hoverChanged(false);
}

void BrandControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isOn()) {
        event->ignore();
        return;
    }
    setPressed(true);
}

void BrandControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    setPressed(false);
    if (rect().contains(event->position().toPoint()) && isOn())
        activated();
}

void BrandControl::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        isOn()) {
        activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BrandControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

} // namespace Ferrow
