#pragma once

#include "Ferrow/Browser/BrowserModel.h"

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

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

// The least the status panel is given, what its heading, its rows and its clash bar need, and the
// share each browser panel keeps before the status panel gives way below its width.
inline constexpr int statusLeastWidth = 264;
inline constexpr int browserShare = 280;

// How the row under the top bar shares its width: the sidebar, the two browser panels each after a
// 1-point hairline, and the status panel (with its own hairline) while it is shown. The status panel
// keeps its width while the browser panels have `browserShare` each, and gives way down to
// `statusLeastWidth` before they go below it; the sidebar keeps 298 points unless the row cannot
// hold every part's least width, and then gives way down to its own. The browser panels share what
// is left.
struct RowShares {
    int sidebar = sidebarWidth;
    // Nothing while the status panel is hidden.
    std::optional<int> status;
    bool operator==(const RowShares&) const = default;
};
struct RowLeast {
    int sidebar = sidebarWidth;
    int local = 0;
    int remote = 0;
};
RowShares rowShares(int rowWidth, const RowLeast& least, bool statusShown);

// The least room kept around the window for a window manager's title bar and borders, on each side,
// before the window manager has said how much it draws (and wherever it draws less).
inline constexpr QMargins frameReserve{8, 40, 8, 8};

// The smallest frame: 1433 × 640, or less on a screen whose free area is smaller, so that the window
// stays whole on a 1366 × 768 or 1280 × 800 laptop. The window manager's `decoration` (title bar and
// borders), and never less than `frameReserve`, takes its share of the free area first.
QSize minimumFrame(const QSize& available, const QMargins& decoration = {});

// The inside of a window as it comes out of maximised: a window manager gives back the frame it was
// first given, which for a window that opened maximised is the whole free area, its title bar then
// above the screen and its lower border below it. The frame is made no larger than the free area less
// the `decoration` and moved inside, so that with its decoration it lies wholly on the screen; a frame
// that already fits comes back unchanged.
QRect restoredFrame(const QRect& available, const QMargins& decoration, const QRect& inside);

// Where the window opens on a screen whose free area is `available`. Without a saved frame: 1560 × 900
// in the middle of the free area, or maximised when that does not fit; then the frame given is the one
// the window comes back to out of maximised: 1560 × 900 made no larger than the free area less
// `frameReserve`, in its middle, so that a window manager's title bar and borders fit around it on the
// screen. `maximised` asks for maximised whatever the size (the window was quit so). A saved frame comes back
// as it was when it is wholly inside; else it is made no larger than the free area (nor smaller than the
// smallest frame) and moved inside, so that no part of it opens off the screen. A saved frame that
// would then start at the free area's top edge, leaving the title bar above it off the screen, is not
// used: the window opens as without one.
struct FirstFrame {
    QRect frame;
    bool maximised = false;
    bool operator==(const FirstFrame&) const = default;
};
FirstFrame firstFrame(const QRect& available, const std::optional<QRect>& saved, bool maximised = false);

// A saved frame as it is stored ("x y width height") and read back; nothing for a text that is not
// four whole numbers with a size of at least one point.
QString frameText(const QRect& frame);
std::optional<QRect> frameFromText(const QString& text);

// The window's title, from the remote panel: the open account page, else its place, else "Ferrow".
QString title(const BrowserModel& remote);

} // namespace WindowLayout

} // namespace Ferrow
