#pragma once

#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace RcloneKit {

// One file or folder of a listing.
struct RemoteEntry {
    // Unique within one listing: the path, made unique when a folder holds two entries of one name.
    QString id;
    // Its path ends in the entry's name.
    RemoteLocation location;
    bool isDir = false;
    // Absent for folders and when rclone gave no usable size.
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    // Only for an item of this computer whose path is not valid UTF-8: the path's own bytes, which
    // `location.path` shows lossily (each byte it cannot read as U+FFFD, so it may name another item).
    // Every disk call on the item goes by these bytes; empty for every other item.
    QByteArray native;

    RemoteEntry() = default;
    // Without an id the location's path is the id.
    RemoteEntry(std::optional<QString> id, RemoteLocation location, bool isDir,
                std::optional<qint64> size = {}, std::optional<QDateTime> modified = {});

    QString name() const { return location.name(); }

    bool operator==(const RemoteEntry&) const = default;
};

size_t qHash(const RemoteEntry& entry, size_t seed = 0);

} // namespace RcloneKit
