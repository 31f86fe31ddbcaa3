#pragma once

#include "RcloneKit/Listing/EntrySort.h"
#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <array>
#include <optional>

namespace Ferrow {

// The texts of the file table's cells and the widths behind its columns. Widths are measured once per
// run in the system font, so that scrolling and resizing never measure text.
namespace FinderText {

// The forms of a date in the Date Modified column, longest first.
enum class DateLength { longForm, shortForm, dateOnly };

// The widest text each form gives for the dates of a sample year, plus 2.
const std::array<int, 3>& widest();
// The widest of "999.99 GB", "Zero bytes" and "999 bytes".
int widestSize();
// The longest form whose widest text fits `width`; date only below every form.
DateLength dateLength(qreal width);

// "Today, 14:05", "Yesterday, 09:00", "28 Jan 2026, 22:58" (long), "28/01/2026, 22:58" (short) or the
// date alone, in the user's locale; "--" for no date.
QString date(const std::optional<QDateTime>& when, DateLength length, const QDateTime& now = {});

// The Size cell: "--" for a folder not sized yet or a file without a size; else the file style.
QString size(const RcloneKit::RemoteEntry& entry, const QHash<QString, qint64>& folderSizes);

// The tooltip of a name cell.
QString nameTip(const RcloneKit::RemoteEntry& entry, bool twoWays);
inline const char* const twoWaysNote =
    "Another item here has this name written a different way, as macOS and Windows write accents: they "
    "are two items.";

} // namespace FinderText

// The widths the table's columns start from.
namespace FinderColumnWidth {
// 376 less a scroll bar, the Date column's ideal width and the Size column; at least 100.
int name();
int dateIdeal();
int dateMaximum();
int size();
} // namespace FinderColumnWidth

// The table's columns by their fixed ids, and what a click on a heading does to the panel's order.
namespace FinderSort {
std::optional<RcloneKit::SortKey> key(const QString& columnId);
// The order after the table proposes `ascending` on the column: the same column takes the proposed
// direction, another starts in its own; a column without a key changes nothing.
std::optional<RcloneKit::EntrySort> proposed(const RcloneKit::EntrySort& current, const QString& columnId,
                                             bool ascending);
} // namespace FinderSort

} // namespace Ferrow
