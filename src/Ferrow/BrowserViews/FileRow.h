#pragma once

#include "RcloneKit/Listing/ListColumns.h"
#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

namespace Ferrow {

// One entry of the drawn file list (the list pictures show, and every state's Shared with me row):
// the kind's symbol and the name, then the size and date cells in the user's column order, over a
// background that shows the choice and the pointer, with a ring while files hover over a folder row.
// Only draws; the list attaches clicks, keys, menus, drags and drops.
namespace FileRow {

inline constexpr int height = 40;
inline constexpr int padding = 18;

struct Look {
    bool selected = false;
    // The list holds the keyboard focus: a chosen row stands out more.
    bool focused = false;
    bool dropTarget = false;
    bool hovering = false;
    // The list is narrow: only the size cell, at the narrow header's width.
    bool narrow = false;
    // A folder's worked-out size, shown in its size cell; a folder is listed without one.
    std::optional<qint64> folderSize;
    std::optional<QString> middle;
    bool twoWays = false;
    // A fixed symbol in place of the kind's, without a tooltip of its own.
    std::optional<QString> icon;
    RcloneKit::ListColumns columns;
};

QString symbol(const RcloneKit::RemoteEntry& entry);
// Folders and upload reports: their symbol in the text colour and their name in bold.
bool strong(const RcloneKit::RemoteEntry& entry);
QString sizeText(const RcloneKit::RemoteEntry& entry, std::optional<qint64> folderSize = std::nullopt);
QString dateText(const RcloneKit::RemoteEntry& entry);
QString tip(const RcloneKit::RemoteEntry& entry, const Look& look);

// The least width of a row that shows a name's least (twelve characters, as the window's own table
// keeps) beside its symbol and a size whole. Narrower, the size cell gives way first.
qreal leastWidth();

void paint(QPainter& painter, const QRectF& rect, const RcloneKit::RemoteEntry& entry, const Look& look);

} // namespace FileRow

} // namespace Ferrow
