/*
 * Blends and fades single colours and builds from the brand colours the palette that plain Qt
 * widgets use. qtPalette() fills the active, inactive and disabled groups role by role, and
 * isOurs() builds the same palette again to compare a given one against it.
 */
#include "Ferrow/Brand/Palette.h"

namespace Ferrow::Palette {

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// Each channel moves on its own in a straight line: from grey 20 to grey 240 at 0.25 gives 20 +
// 220 * 0.25 = 75. `t` is not clamped here, so callers keep it within 0 to 1.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    const auto lerp = [t](qreal x, qreal y) { return x + (y - x) * t; };
    QColor c;
    c.setRgbF(static_cast<float>(lerp(a.redF(), b.redF())), static_cast<float>(lerp(a.greenF(), b.greenF())),
              static_cast<float>(lerp(a.blueF(), b.blueF())),
              static_cast<float>(lerp(a.alphaF(), b.alphaF())));
    return c;
}

QPalette qtPalette()
{
    QPalette p;
    const auto both = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
        // Dims through alpha, so a disabled colour lets 55% of what lies under it through.
        p.setColor(QPalette::Disabled, role, withOpacity(color, 0.45));
    };
    both(QPalette::Window, void_());
    both(QPalette::WindowText, text());
    both(QPalette::Base, inset());
    both(QPalette::AlternateBase, panel());
    both(QPalette::ToolTipBase, inset());
    both(QPalette::ToolTipText, text());
    both(QPalette::PlaceholderText, textTertiary());
    both(QPalette::Text, text());
    both(QPalette::Button, panel2());
    both(QPalette::ButtonText, text());
    both(QPalette::BrightText, flag());
    both(QPalette::Light, raised());
    both(QPalette::Midlight, panel2());
    both(QPalette::Mid, divider());
    both(QPalette::Dark, inset());
    both(QPalette::Shadow, QColor(0, 0, 0));
    both(QPalette::Highlight, accent());
    both(QPalette::HighlightedText, onAccent());
    both(QPalette::Link, accent());
    both(QPalette::LinkVisited, textSecondary());
    // Disabled surfaces stay the colour they are; only what is drawn on them dims.
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::Dark})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    return p;
}

bool isOurs(const QPalette& palette)
{
    const QPalette ours = qtPalette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            // Only roles that qtPalette() sets itself are compared; NoRole lies inside the counted
            // range and carries no colour, so it is passed over.
            if (r != QPalette::NoRole && ours.isBrushSet(group, r) &&
                palette.color(group, r) != ours.color(group, r))
                return false;
        }
    return true;
}

} // namespace Ferrow::Palette
