#pragma once

#include "Ferrow/Brand/HelpTip.h"
#include "Ferrow/Brand/ViewEnv.h"

#include <QAccessible>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;
class QPainterPath;
class QVariantAnimation;

namespace Ferrow {

// A value that follows its target along the brand's curve, redrawing its widget as it moves; it jumps
// when motion is reduced or the widget is not on screen (so pictures never catch it half-way).
class Tween final {
public:
    Tween(QWidget& owner, const ViewEnv& env, qreal start, int milliseconds);
    ~Tween();
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    void setTarget(qreal target);
    void jumpTo(qreal value);
    qreal value() const { return m_value; }

private:
    QWidget& m_owner;
    bool m_reduce;
    int m_milliseconds;
    qreal m_value;
    qreal m_target;
    QVariantAnimation* m_animation = nullptr;
};

// The shared behaviour of the brand's clickable controls: pointer tracking, the slight shrink while
// pressed, a click that runs only while the control is on, the tip it offers, and a ring while it has
// the keyboard focus (Tab is the only way in, so the ring shows where the keys act). A control is on
// when it is enabled itself and its container is; a control that is off still follows the pointer,
// so that it can say why it is off.
class BrandControl : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrandControl)

public:
    BrandControl(const ViewEnv& env, qreal pressScale, QWidget* parent = nullptr);

    bool isOn() const { return m_enabled && isEnabled(); }
    void setOn(bool enabled);
    bool hovering() const { return m_hovering; }
    bool pressed() const { return m_pressed; }
    const ViewEnv& env() const { return m_env; }

    // What the bubble of this control says now, or none for no tip.
    virtual std::optional<TipText> tip() const { return std::nullopt; }

    // For assistive technology.
    virtual QAccessible::Role accessibleRole() const { return QAccessible::Button; }
    virtual QAccessible::State accessibleState() const;

    // Sends a click as the pointer would (tests and the keyboard use it).
    void click();

    // Draws the ring of the keyboard focus just inside `shape` (in the painter's coordinates): the
    // same ring for every control the keys reach, these and the lists and buttons drawn otherwise.
    static void paintFocusRing(QPainter& painter, const QPainterPath& shape);

signals:
    void clicked();
    void hoverChanged(bool hovering);

protected:
    // Scales the painter about the control's centre while pressed.
    void applyPress(QPainter& painter) const;
    // The outline the focus ring follows, in the control's own coordinates: by default its whole
    // rectangle with rounded corners; a control whose drawn shape is smaller gives that shape.
    virtual QPainterPath focusShape() const;
    // Draws each control, then its focus ring over it.
    bool event(QEvent* event) override;
    qreal hoverProgress() const { return m_hover.value(); }

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    virtual void activated() { emit clicked(); }

private:
    void setPressed(bool pressed);

    ViewEnv m_env;
    qreal m_pressScale;
    bool m_enabled = true;
    bool m_hovering = false;
    bool m_pressed = false;
    Tween m_hover;
    Tween m_press;
};

} // namespace Ferrow
