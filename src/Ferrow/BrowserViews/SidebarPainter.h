#pragma once

#include "Ferrow/BrowserViews/SidebarRows.h"

#include <QFont>
#include <QRectF>

class QPainter;

namespace Ferrow {

class Logos;

// How the sidebar's rows are drawn and how tall they are, one function per row kind, for the list's
// delegate: no row is a widget.
namespace SidebarPainter {

// The icon column (service marks and avatars are this wide), by row size: 16, 18, 22.
qreal iconColumn(SidebarRowSize size);
// Where a head row's meter starts: the icon column and the label's 8-point gap: 24, 26, 30.
qreal meterInset(SidebarRowSize size);
// How far remote rows stand in from the list's rows: 28, 30, 34.
qreal remoteIndent(SidebarRowSize size);
// The leading edge of a row's content inside the list, and the inset of its highlight.
inline constexpr qreal kContentX = 10;
inline constexpr qreal kBandInset = 6;
// The daily meter: its bar, and the bar with its words line under it.
inline constexpr qreal kBarWidth = 132;
inline constexpr qreal kBarHeight = 6;
qreal meterHeight();

QFont titleFont();
QFont headingFont();
QFont captionFont();

// The height of a row: the platform's source-list height for plain rows; head rows with a meter (or
// room for one) grow by the meter and their 6-point margins.
int height(const SidebarRow& row, SidebarRowSize size);

struct State {
    SidebarRowSize size = SidebarRowSize::medium;
    bool selected = false;
    bool hovered = false;
    // A section's head: whether its rows show.
    bool expanded = true;
};

void paint(QPainter& painter, const QRectF& rect, const SidebarRow& row, const State& state, Logos& logos);

// The little daily meter under a head row: the bar, then its mark and its words; without figures the
// hidden meter that only keeps its room draws nothing.
void paintMeter(QPainter& painter, const QPointF& topLeft,
                const std::optional<RcloneKit::MeterFigures>& figures, const QDateTime& now);
// The bar's look for the figures: what is used of the cap, over it, moving.
struct BarLook {
    double fraction = 0;
    bool over = false;
    bool moving = false;
    bool operator==(const BarLook&) const = default;
};
BarLook barLook(const std::optional<RcloneKit::MeterFigures>& figures);
// The meter's mark: the warning triangle, the moving light, or nothing.
enum class MeterMark { none, triangle, light };
MeterMark meterMark(const std::optional<RcloneKit::MeterFigures>& figures);

} // namespace SidebarPainter

} // namespace Ferrow
