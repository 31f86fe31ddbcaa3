#pragma once

#include <QString>
#include <functional>

// The places a proven folder is never moved from to the Trash: the root, the system's folders, any
// folder directly under the root, a user's home and the folders that hold it, a whole disk and its
// mount folders, and every mount point. The list is applied to the path as written (standardized) and
// again to the path with its links resolved, so a linked folder never passes for what it points at.
namespace Ferrow::TrashGuard {

// True when a folder is a mount point (the top of a mounted volume).
using MountLookup = std::function<bool(const QString& path)>;

// Absolute, with "." and ".." resolved by the text alone and no trailing "/".
QString standardized(const QString& path);

// The list alone, on one standardized path; `home` standardized too. Pure.
bool refusesPlace(const QString& path, const QString& home);

// The whole guard: the list on both forms of the path, with the home folder in both forms, and the
// mount lookup on both. Reads the disk (links, mounts): callers run it off the main thread.
bool isTooBigToMove(const QString& path, const QString& home, const MountLookup& isMountPoint);

// The system's answer: the folder is the root of a mounted volume.
bool isMountPoint(const QString& path);

} // namespace Ferrow::TrashGuard
