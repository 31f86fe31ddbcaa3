/*
 * Works out whether a download leaves the reserve on its disk. toWrite() gives the bytes an entry
 * will add, disk() gathers the facts of the volume, and shortfall() sets those bytes, with the
 * ones ahead of them, against the free space less the reserve.
 */
#include "RcloneKit/Transfer/DiskRoom.h"

#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Util/DiskFacts.h"

#include <QFileInfo>

#include <QSysInfo>
#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace RcloneKit::DiskRoom {

qint64 Disk::keep() const
{
    // A volume of 10 GB keeps 500 MB; from 40 GB upwards the cap of 2 GB holds.
    return std::clamp<qint64>(capacity / 20, 0, keepAtMost);
}

std::optional<Shortfall> shortfall(qint64 need, qint64 ahead, const Disk& on)
{
    const qint64 wanted = std::max<qint64>(need, 0);
    const qint64 before = std::max<qint64>(ahead, 0);
    // Compared by subtraction because adding first could overflow qint64; a sum that is too large
    // is capped at the largest value.
    const qint64 total = wanted > std::numeric_limits<qint64>::max() - before
                             ? std::numeric_limits<qint64>::max()
                             : wanted + before;
    // Negative when less than the reserve is free, and then even a download of 0 bytes falls
    // short.
    const qint64 room = on.free - on.keep();
    if (room < total)
        return Shortfall{total, before, on};
    return std::nullopt;
}

std::optional<qint64> toWrite(const RemoteEntry& entry, const QString& folder)
{
    if (!entry.size)
        return std::nullopt;
    if (*entry.size <= 0)
        return 0;
    const QString name = entry.name();
    // A name that fails this test is not looked up on the disk, and its full size counts.
    if (JobPlanner::isSafeName(name)) {
        // Its logical size counts, so a sparse file of that size is as good as a whole one. Joined by hand:
        // QDir::filePath takes a name that begins with ":" for one of Qt's resources.
        const QFileInfo there((folder.endsWith(u'/') ? folder : folder + u'/') + name);
        // A file there with another size counts in full: 600 bytes present of 1000 still gives
        // 1000, not 400.
        if (there.exists() && (entry.isDir || there.size() == *entry.size))
            return 0;
    }
    return *entry.size;
}

std::optional<qint64> freeBytes(const QString& path)
{
    return DiskFacts::freeBytes(path);
}

std::optional<Disk> disk(const QString& path)
{
    const std::optional<DiskFacts::Volume> volume = DiskFacts::volume(path);
    if (!volume)
        return std::nullopt;
    Disk facts;
    facts.volume = volume->mountPoint.isEmpty() ? u"/"_s : volume->mountPoint;
    facts.free = volume->free;
    // Without a reported capacity the free bytes stand in for it, so keep() does not drop to 0
    // while space is free.
    facts.capacity = volume->capacity > 0 ? volume->capacity : volume->free;
    if (volume->label && !volume->label->isEmpty())
        facts.name = *volume->label;
    else if (facts.volume == u"/"_s)
        facts.name = QSysInfo::machineHostName();
    else
        facts.name = facts.volume;
    if (facts.name.isEmpty())
        facts.name = u"this computer's disk"_s;
    return facts;
}

std::optional<QString> fullSentence(const QString& failure)
{
    if (failure.contains("no space left on device"_L1, Qt::CaseInsensitive))
        return u"The disk filled up. Free up space, then start it again."_s;
    return std::nullopt;
}

} // namespace RcloneKit::DiskRoom
