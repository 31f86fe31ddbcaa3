#pragma once

#include <QColor>
#include <QPalette>

namespace Ferrow {

// The one dark palette every view draws with. Greys are a single white level out of 255; the rest are
// sRGB triples. `hover` equals `raised` and `onAccent` equals `void_`, but each keeps its own name so
// a later change of one use does not drag the other along.
namespace Palette {

inline QColor grey(int level)
{
    return QColor(level, level, level);
}

// `void` is a keyword in C++.
inline QColor void_()
{
    return grey(28);
}
inline QColor panel()
{
    return grey(38);
}
inline QColor panel2()
{
    return grey(50);
}
inline QColor raised()
{
    return grey(66);
}
// The band of a chosen row in a list: clear of both row bands (38 and 44), brighter while the list
// has the keyboard focus, and dark enough under the text colours.
inline QColor chosen(bool focused)
{
    return grey(focused ? 78 : 64);
}
inline QColor inset()
{
    return grey(20);
}
inline QColor hover()
{
    return grey(66);
}
inline QColor divider()
{
    return grey(48);
}
inline QColor text()
{
    return grey(240);
}
inline QColor textSecondary()
{
    return grey(208);
}
inline QColor textTertiary()
{
    return grey(176);
}
inline QColor accent()
{
    return grey(212);
}
inline QColor onAccent()
{
    return grey(28);
}
inline QColor motion()
{
    return QColor(200, 146, 74);
}
inline QColor flag()
{
    return QColor(226, 87, 74);
}
inline QColor waiting()
{
    return QColor(232, 210, 74);
}
inline QColor done()
{
    return QColor(79, 238, 148);
}

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, qreal opacity);
// The colour `t` of the way from `a` to `b` (0 gives `a`, 1 gives `b`), alpha included.
QColor mix(const QColor& a, const QColor& b, qreal t);

// The application-wide palette for the Fusion style, made from the colours above, so that any plain
// Qt widget (menus, scroll bars, dialogs) is dark whatever the desktop's theme.
QPalette qtPalette();
// Whether `palette` has the colours of qtPalette() (the style may add roles of its own).
bool isOurs(const QPalette& palette);

} // namespace Palette

} // namespace Ferrow
