#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace RcloneKit {

// A point in time as web control's records need it: they write milliseconds rounded from the exact
// time, which QDateTime's whole milliseconds would already have cut.
using WebTime = std::chrono::system_clock::time_point;

// One item of a folder on this computer as the web page and the local panel are given it.
struct WebEntry {
    QString name;
    // The full path on this computer.
    QString path;
    bool isDirectory = false;
    // Absent for folders and when it could not be read.
    std::optional<qint64> size;
    // The content modification time to the nanosecond the disk keeps.
    std::optional<WebTime> modified;

    bool operator==(const WebEntry&) const = default;
};

// A folder's items, or the starting places, with the sentence that says why a folder could not be read.
struct WebListing {
    QString display;
    std::optional<QString> path;
    QList<WebEntry> entries;
    // Items left out past the limit.
    qint64 more = 0;
    std::optional<QString> error;

    bool operator==(const WebListing&) const = default;
};

} // namespace RcloneKit
