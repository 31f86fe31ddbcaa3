#pragma once

#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QString>
#include <optional>

// Downloads must not fill this computer's disk: a reserve stays free (5% of the volume, at most
// 2 GB), and a download fits when it and the downloads already going leave that reserve. The disk
// readers ask the file system afresh each time and block on it: call them away from the main thread.
namespace RcloneKit::DiskRoom {

// The largest reserve ever kept free (decimal gigabytes).
inline constexpr qint64 keepAtMost = 2'000'000'000;

// The facts of one volume at one moment.
struct Disk {
    // Where the volume is mounted.
    QString volume;
    // The name the user knows it by: its label, the host name for the system disk, else where it is mounted.
    QString name;
    qint64 free = 0;
    qint64 capacity = 0;

    // 5% of the capacity, within 0 and `keepAtMost`.
    qint64 keep() const;

    bool operator==(const Disk&) const = default;
};

// A download that does not fit.
struct Shortfall {
    // This download's bytes plus those ahead of it.
    qint64 need = 0;
    // What downloads already going will still write to the same volume.
    qint64 ahead = 0;
    Disk disk;

    bool operator==(const Shortfall&) const = default;
};

// Present when `need` and `ahead` (negatives count as 0) would eat into the reserve; a download that
// leaves exactly the reserve free fits.
std::optional<Shortfall> shortfall(qint64 need, qint64 ahead, const Disk& on);
// The bytes a download of the entry into `folder` will write: its size (a folder's when the listing
// knew the bytes below it); 0 for a file already there at that size, which is not fetched again, and
// for a folder already there, whose files there are kept and whose run checks the room as it writes;
// none when the size is not known. It reads the disk.
std::optional<qint64> toWrite(const RemoteEntry& entry, const QString& folder);
// Bytes this user may still write on the volume holding the path (or its nearest existing folder).
std::optional<qint64> freeBytes(const QString& path);
// The facts of the volume holding the path, or of its nearest existing folder.
std::optional<Disk> disk(const QString& path);
// The sentence for rclone's out-of-space failure; none for any other text.
std::optional<QString> fullSentence(const QString& failure);

} // namespace RcloneKit::DiskRoom
