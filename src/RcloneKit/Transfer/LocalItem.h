#pragma once

#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QString>

namespace RcloneKit {

// A file or folder of this computer chosen for an upload.
struct LocalItem {
    QString path;
    bool isDirectory = false;

    LocalItem() = default;
    LocalItem(QString itemPath, bool directory) : path(std::move(itemPath)), isDirectory(directory) {}

    bool operator==(const LocalItem&) const = default;
};

// A remote file or folder chosen for a download or a deletion.
struct RemoteItem {
    RemoteLocation location;
    bool isDir = false;

    RemoteItem() = default;
    RemoteItem(RemoteLocation place, bool directory) : location(std::move(place)), isDir(directory) {}

    bool operator==(const RemoteItem&) const = default;
};

} // namespace RcloneKit
