#pragma once

#include "Ferrow/Brand/BrandControl.h"

namespace Ferrow {

// An on/off row: a drawn switch, an optional symbol and a label; a click anywhere on the row flips it.
// The caller owns the value: `toggled` asks for the new one, and `setOn` shows it.
class BrandToggle final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrandToggle)

public:
    struct Look {
        QString label;
        std::optional<QString> icon;
        std::optional<QString> help;
        // The tip while the switch cannot be flipped; none keeps `help`.
        std::optional<QString> whyOff;
    };
    BrandToggle(const ViewEnv& env, Look look, bool isOn, QWidget* parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool on);
    // Why the switch is off limits, when the reason changes while it shows.
    void setWhyOff(std::optional<QString> whyOff) { m_look.whyOff = std::move(whyOff); }
    // How far the knob stands from the track's leading edge: 2 off, 20 on.
    qreal knobOffset() const { return 2 + 18 * m_knob.value(); }

    std::optional<TipText> tip() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    QAccessible::State accessibleState() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void activated() override;

private:
    Look m_look;
    bool m_value;
    Tween m_knob;
};

} // namespace Ferrow
