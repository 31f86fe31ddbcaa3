#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace Ferrow {

// The symbols of every view: single-colour SVGs built into the program, named after the symbols the
// views ask for ("chevron.left"), drawn in one colour at a size. A symbol of size s sits centred in a
// square of 1.35 × s, so that symbols of one size line up whatever their shape.
namespace Glyph {

inline constexpr qreal kFrame = 1.35;

bool exists(const QString& name);
// Every symbol built into the program.
QStringList names();

inline QSizeF frame(qreal size)
{
    return QSizeF(kFrame * size, kFrame * size);
}

// Draws `name` in `color` at `size`, centred on `center`, sharp at the painter's pixel ratio. An
// unknown name draws nothing and warns once.
void paint(QPainter& painter, const QPointF& center, const QString& name, qreal size, const QColor& color);

} // namespace Glyph

} // namespace Ferrow
