#pragma once

#include <QEasingCurve>

namespace Ferrow::Motion {

// The one timing curve of every animation, and the durations of its uses in milliseconds.
QEasingCurve curve();
inline constexpr int hoverMs = 120;
inline constexpr int pressMs = 140;
inline constexpr int bubbleMs = 125;

// The desktop's "reduce animations" choice: FERROW_REDUCE_MOTION=1 forces it; otherwise the desktop
// portal's "enable-animations" of "org.gnome.desktop.interface" turned off; without a session bus or
// portal, off. Asked when views are made; the answer goes into their environment.
bool reduced();

} // namespace Ferrow::Motion
