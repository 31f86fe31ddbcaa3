/*
 * Works out the main window's sizes, positions and title from its arguments alone, with no state
 * kept between calls. A saved frame travels from text through frameFromText into firstFrame, which
 * repairs it or falls back to a standard or maximised opening. minimumFrame supplies the lower
 * bound for that repair, and restoredFrame later fits a window that leaves maximised. rowShares
 * divides the row inside the window and takes the status panel's upper bound from
 * statusPanelWidth.
 */
#include "Ferrow/Window/WindowLayout.h"

#include <algorithm>

namespace Ferrow::WindowLayout {

int statusPanelWidth(int rowWidth)
{
    // Three 1-point hairlines and 1200 points kept for the two browser panels.
    return std::min(std::max(rowWidth - sidebarWidth - 3 - 1200, 372), 480);
}

RowShares rowShares(int rowWidth, const RowLeast& least, bool statusShown)
{
    // The sidebar already holds its full 298 points here, so the early return only has to fill in
    // the status width, which is 372 for an unknown row.
    RowShares shares;
    // Before the first width report the parts keep their own widths.
    if (rowWidth <= 0) {
        if (statusShown)
            shares.status = statusPanelWidth(rowWidth);
        return shares;
    }
    const int panels = least.local + least.remote;
    int left = rowWidth - 2;
    if (statusShown) {
        left -= 1;
        // With panels needing 560 together, a row of 1200 leaves 1197 after the hairlines, so the
        // status panel gets 1197 - 298 - 560 = 339 and the sidebar still 298. A row of 1100 would
        // give 239, so the status panel stops at 264 and the sidebar drops to 273, if its own
        // least allows. The upper bound is never under 372, which keeps the clamp's bounds in
        // order.
        const int status = std::clamp(left - sidebarWidth - std::max(panels, 2 * browserShare),
                                      statusLeastWidth, statusPanelWidth(rowWidth));
        shares.status = status;
        left -= status;
    }
    // Capped at the full width because std::clamp needs its lower bound no greater than its upper
    // one.
    const int sidebarLeast = std::min(least.sidebar, sidebarWidth);
    shares.sidebar = std::clamp(left - panels, sidebarLeast, sidebarWidth);
    return shares;
}

namespace {

QMargins atLeastTheReserve(const QMargins& decoration)
{
    return QMargins(std::max(decoration.left(), frameReserve.left()),
                    std::max(decoration.top(), frameReserve.top()),
                    std::max(decoration.right(), frameReserve.right()),
                    std::max(decoration.bottom(), frameReserve.bottom()));
}

// The frame a window that opens maximised comes back to: the standard size in the middle of the free
// area less the reserve for a title bar and borders.
QRect behindMaximised(const QRect& available)
{
    const QRect room = available.marginsRemoved(frameReserve);
    if (!room.isValid())
        return available;
    // A free area of 1366 × 768 leaves room for 1350 × 720, and that becomes the frame's size.
    QRect frame(QPoint(0, 0), QSize(defaultWidth, defaultHeight).boundedTo(room.size()));
    frame.moveCenter(room.center());
    return frame;
}

} // namespace

QSize minimumFrame(const QSize& available, const QMargins& decoration)
{
    if (!available.isValid() || available.isEmpty())
        return QSize(minimumWidth, minimumHeight);
    // The floor of one point keeps the size positive when the reserve is larger than the free
    // area. For 1366 × 768 the room is 1350 × 720, so the smallest frame is 1350 × 640.
    const QSize room = available.shrunkBy(atLeastTheReserve(decoration)).expandedTo(QSize(1, 1));
    return QSize(std::min(minimumWidth, room.width()), std::min(minimumHeight, room.height()));
}

QRect restoredFrame(const QRect& available, const QMargins& decoration, const QRect& inside)
{
    if (!available.isValid() || !inside.isValid())
        return inside;
    const QRect room = available.marginsRemoved(decoration);
    if (!room.isValid() || room.contains(inside))
        return inside;
    // The size is cut before the move, so that the clamps below have ordered bounds. QRect's
    // right() is left + width - 1, hence their + 1.
    QRect fitted(inside.topLeft(), inside.size().boundedTo(room.size()));
    fitted.moveLeft(std::clamp(fitted.left(), room.left(), room.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), room.top(), room.bottom() - fitted.height() + 1));
    return fitted;
}

FirstFrame firstFrame(const QRect& available, const std::optional<QRect>& saved, bool maximised)
{
    const QSize standard(defaultWidth, defaultHeight);
    // Without a known free area nothing can be fitted, so a request for maximised is dropped too.
    if (!available.isValid())
        return {saved && saved->isValid() ? *saved : QRect(QPoint(0, 0), standard), false};
    if (saved && saved->isValid()) {
        QRect inside = *saved;
        // A frame wholly inside skips the repair and keeps its size, even one below the smallest
        // frame.
        if (!available.contains(inside)) {
            const QSize least = minimumFrame(available.size());
            const QSize size = saved->size().expandedTo(least).boundedTo(available.size());
            inside = QRect(saved->topLeft(), size);
            // On a free area 1920 wide starting at 0, a 1560-wide frame saved at x = 800 moves
            // left to 1919 - 1560 + 1 = 360.
            inside.moveLeft(
                std::clamp(inside.left(), available.left(), available.right() - size.width() + 1));
            inside.moveTop(std::clamp(inside.top(), available.top(), available.bottom() - size.height() + 1));
        }
        // The frame is the window's inside; a window manager draws its title bar above it. One at the
        // very top of the free area would have that bar off the screen, where it cannot be grabbed.
        if (inside.top() > available.top())
            return {inside, maximised};
    }
    if (maximised || standard.width() > available.width() || standard.height() > available.height())
        return {behindMaximised(available), true};
    QRect centred(QPoint(0, 0), standard);
    centred.moveCenter(available.center());
    return {centred, false};
}

QString frameText(const QRect& frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> frameFromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 4)
        return std::nullopt;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Only the size is checked for sign: x and y may be negative, as on a screen left of the main
    // one.
    if (values[2] < 1 || values[3] < 1)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

QString title(const BrowserModel& remote)
{
    if (remote.statusAccount())
        return remote.statusAccount()->title;
    if (remote.location())
        return remote.location()->shown();
    return QStringLiteral("Ferrow");
}

} // namespace Ferrow::WindowLayout
