#pragma once

#include "Ferrow/Browser/BrowserModel.h"

#include <QSize>
#include <QString>

namespace Ferrow {

// Which panel has the user's attention; the top bar, the keys and the menus follow it.
enum class Panel { local, remote };

// The measures of the main window, as pure functions of what it is given.
namespace WindowLayout {

inline constexpr int sidebarWidth = 298;
inline constexpr int defaultWidth = 1560;
inline constexpr int defaultHeight = 900;
inline constexpr int minimumWidth = 1433;
inline constexpr int minimumHeight = 640;

// The status panel's width for the width of the row under the top bar: 372 up to a row of 1873,
// then point for point up to 480.
int statusPanelWidth(int rowWidth);

// The smallest frame: 1433 × 640, or less on a screen whose free area is smaller, so that the window
// stays whole on a 1366 × 768 or 1280 × 800 laptop.
QSize minimumFrame(const QSize& available);

// The window's title, from the remote panel: the open account page, else its place, else "Ferrow".
QString title(const BrowserModel& remote);

} // namespace WindowLayout

} // namespace Ferrow
