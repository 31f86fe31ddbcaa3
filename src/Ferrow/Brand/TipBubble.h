#pragma once

#include "Ferrow/Brand/HelpTip.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace Ferrow {

// The drawn help bubble: the tip's text (wrapping at 292 px) and, when given, a shortcut badge, on an
// inset rounded rectangle; and where it goes beside its control so that it stays inside its window.
namespace TipBubble {

inline constexpr qreal kMaxWidth = 292;
inline constexpr qreal kMargin = 8;

// The bubble's outer size for `tip`.
QSizeF measure(const TipText& tip);

struct Placement {
    QPointF topLeft;
    // Where the bubble grows from, as fractions of its size.
    QPointF anchor;
    bool operator==(const Placement&) const = default;
};
// Below or above `control` as `side` prefers, flipping when that side does not fit in `layer`.
Placement place(QSizeF bubble, QSizeF layer, QRectF control, TipSide side);

// Draws the bubble with its top-left corner at the painter's origin.
void paint(QPainter& painter, const TipText& tip);

} // namespace TipBubble

} // namespace Ferrow
