#pragma once

#include "RcloneKit/Transfer/DiskRoom.h"

#include <QString>
#include <algorithm>
#include <optional>
#include <string>

namespace FerrowTest {

// The real volume that holds the path, told with room to spare. Downloads refuse to eat into a
// disk's reserve, so a test that moves a few kilobytes (or plans a multi-gigabyte file it never
// writes) would fail on a nearly full machine for a reason that says nothing about what it tests.
inline std::optional<RcloneKit::DiskRoom::Disk> roomyDisk(const QString& path)
{
    std::optional<RcloneKit::DiskRoom::Disk> disk = RcloneKit::DiskRoom::disk(path);
    if (!disk)
        return disk;
    constexpr qint64 plenty = 1'000'000'000'000;
    disk->capacity = std::max(disk->capacity, 2 * plenty);
    disk->free = std::max(disk->free, plenty);
    return disk;
}

// For a test whose downloads run in another program, which no reader can be handed to: empty when
// the disk holding the path takes `writes` more bytes and still keeps the downloads' reserve, else
// the sentence a failing precondition gives.
inline std::optional<std::string> noRoomForDownloads(const QString& path, qint64 writes)
{
    const std::optional<RcloneKit::DiskRoom::Disk> disk = RcloneKit::DiskRoom::disk(path);
    if (!disk || !RcloneKit::DiskRoom::shortfall(writes, 0, *disk))
        return std::nullopt;
    return "The temporary folder's disk (" + disk->volume.toStdString() + ") has " +
           std::to_string(disk->free) + " bytes free; downloads leave " + std::to_string(disk->keep()) +
           " free and this test writes up to " + std::to_string(writes) +
           ". Free some space there, or point TMPDIR at a roomier disk.";
}

} // namespace FerrowTest
