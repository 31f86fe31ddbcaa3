/*
 * Checks how much of a disk a transfer may fill and how that disk is found. The first test works
 * on made-up Disk values, so the arithmetic of reserve and shortfall is exact. The second holds
 * DiskRoom::disk and freeBytes against statvfs on the real volume of a temporary folder. The mount
 * test feeds mountHolding a fixed table, and the last one turns an error text into a sentence for
 * the user. The tests share no state, so their order does not matter.
 */
#include "RcloneKit/Transfer/DiskRoom.h"
#include "RcloneKit/Util/DiskFacts.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <sys/statvfs.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 GB = 1'000'000'000;
constexpr qint64 TB = 1'000 * GB;

DiskRoom::Disk disk(qint64 free, qint64 capacity)
{
    return {u"/"_s, u"disk"_s, free, capacity};
}

} // namespace

TEST(DiskRoom, KeepsAReserveAndSaysWhatDoesNotFit)
{
    // The reserve is a twentieth of the capacity with a ceiling: 20 GB keeps 1 GB, while 1 TB
    // stops at 2 GB. A capacity of zero or below keeps nothing.
    EXPECT_EQ(disk(0, TB).keep(), 2 * GB) << "5% of 1 TB would be 50 GB";
    EXPECT_EQ(disk(0, 20 * GB).keep(), GB);
    EXPECT_EQ(disk(0, 0).keep(), 0);
    EXPECT_EQ(disk(0, -5).keep(), 0);

    // An empty shortfall means the transfer fits. Otherwise it holds need plus ahead with
    // negatives taken as 0, then ahead alone, then the disk.
    struct Case {
        const char* what;
        qint64 need;
        qint64 ahead;
        DiskRoom::Disk on;
        std::optional<DiskRoom::Shortfall> shortfall;
    };
    // With 2 GB kept back, big can give 10 - 2 = 8 GB. The free 1 GB of small is exactly its
    // reserve, and full is already half a GB below its own, so even a need of 0 falls short there.
    const DiskRoom::Disk big = disk(10 * GB, TB);
    const DiskRoom::Disk small = disk(GB, 20 * GB);
    const DiskRoom::Disk full = disk(GB / 2, 20 * GB);
    const Case cases[] = {
        {"an exact fit leaves the reserve", 8 * GB, 0, big, std::nullopt},
        {"one byte ahead is one too many", 8 * GB, 1, big, DiskRoom::Shortfall{8 * GB + 1, 1, big}},
        {"a small download on a big disk", GB, 2 * GB, big, std::nullopt},
        {"a reserve of 1 GB leaves nothing on a 20 GB disk with 1 GB free", 1, 0, small,
         DiskRoom::Shortfall{1, 0, small}},
        {"nothing at all fits there", 0, 0, small, std::nullopt},
        {"negatives count as nothing", -5, -7, big, std::nullopt},
        {"a need of 0 falls short only below the reserve", -5, -7, full, DiskRoom::Shortfall{0, 0, full}},
        {"a negative need with real bytes ahead", -1, 9 * GB, big, DiskRoom::Shortfall{9 * GB, 9 * GB, big}},
        {"no overflow at the top", std::numeric_limits<qint64>::max(), 5, big,
         DiskRoom::Shortfall{std::numeric_limits<qint64>::max(), 5, big}},
        {"a volume that reports no capacity", 0, 0, disk(100, 0), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskRoom::shortfall(c.need, c.ahead, c.on), c.shortfall) << c.what;
}

TEST(DiskRoom, ReadsTheRealDiskOfTheNearestExistingFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct statvfs info {};
    ASSERT_EQ(::statvfs(QFile::encodeName(dir.path()).constData(), &info), 0);
    // Both block counts are in units of f_frsize. f_bavail leaves out the blocks held back for
    // root, so it is the room an ordinary user has.
    const qint64 capacity = qint64(info.f_blocks) * qint64(info.f_frsize);
    const qint64 free = qint64(info.f_bavail) * qint64(info.f_frsize);
    // Other programs write to the same disk meanwhile: the free figure may move a little.
    constexpr qint64 slack = 512LL * 1024 * 1024;

    const std::optional<DiskRoom::Disk> here = DiskRoom::disk(dir.path());
    // None of these three folders exists, so the lookup has to climb to the temporary folder and
    // describe the same volume.
    const std::optional<DiskRoom::Disk> below = DiskRoom::disk(dir.path() + u"/not/made/yet"_s);
    ASSERT_TRUE(here && below);
    // Where statvfs gives no block count, the free figure stands in for the capacity. It is taken
    // from the same result, because the earlier reading may have moved.
    EXPECT_EQ(here->capacity, capacity > 0 ? capacity : here->free);
    EXPECT_NEAR(double(here->free), double(free), double(slack));
    EXPECT_EQ(below->volume, here->volume);
    EXPECT_EQ(below->name, here->name);
    EXPECT_EQ(below->capacity, here->capacity);
    EXPECT_FALSE(here->name.isEmpty());
    // Without the by-label folder no label can be looked up there, so the expected name is known
    // only in this case.
    if (here->volume == u"/"_s && !QFile::exists(u"/dev/disk/by-label"_s)) {
        EXPECT_EQ(here->name, QSysInfo::machineHostName())
            << "an unlabelled system disk goes by the host name";
    }
    const std::optional<qint64> freeBelow = DiskRoom::freeBytes(dir.path() + u"/a/b/c"_s);
    ASSERT_TRUE(freeBelow);
    EXPECT_NEAR(double(*freeBelow), double(free), double(slack));

    // A ".." behind a missing folder must not lead the climb above the temporary folder. When no
    // part of a path exists, the climb ends at the root.
    EXPECT_EQ(DiskFacts::nearestExisting(dir.path() + u"/a/../b/c"_s), dir.path());
    EXPECT_EQ(DiskFacts::nearestExisting(u"/no-such-folder-here/x/y"_s), u"/"_s);
    const std::optional<DiskRoom::Disk> rootward = DiskRoom::disk(u"/no-such-folder-here/x/y"_s);
    const std::optional<DiskRoom::Disk> root = DiskRoom::disk(u"/"_s);
    ASSERT_TRUE(rootward && root);
    EXPECT_EQ(rootward->volume, root->volume);
    EXPECT_EQ(rootward->capacity, root->capacity);
}

TEST(DiskFacts, FindsTheMountThatHoldsAPath)
{
    // The layout is that of Linux's mountinfo: the mount point is the fifth field, and the source
    // is the second one after the lone dash. The number of fields before the dash varies, as the
    // shared and master entries show. A space in a path is written as octal 040.
    const QByteArray table = "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                             "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "40 28 8:17 / /media/me/My\\040Disk rw,nosuid master:2 - vfat /dev/sdb1 rw\n"
                             "41 28 0:50 / /home/me/mnt rw - fuse.rclone gd: rw\n";
    struct Case {
        QString path;
        std::optional<DiskFacts::Mount> mount;
    };
    // The deepest mount wins, compared by whole path parts: "My Disk 2" starts with the letters of
    // "My Disk" but does not lie inside it, so it falls to the root.
    const Case cases[] = {
        {u"/home/me/Downloads"_s, DiskFacts::Mount{u"/"_s, u"/dev/sda1"_s}},
        {u"/media/me/My Disk/Film"_s, DiskFacts::Mount{u"/media/me/My Disk"_s, u"/dev/sdb1"_s}},
        {u"/media/me/My Disk"_s, DiskFacts::Mount{u"/media/me/My Disk"_s, u"/dev/sdb1"_s}},
        {u"/media/me/My Disk 2"_s, DiskFacts::Mount{u"/"_s, u"/dev/sda1"_s}},
        {u"/home/me/mnt/x"_s, DiskFacts::Mount{u"/home/me/mnt"_s, u"gd:"_s}},
        {u"/proc"_s, DiskFacts::Mount{u"/proc"_s, u"proc"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskFacts::mountHolding(table, c.path), c.mount) << c.path.toStdString();
    EXPECT_EQ(DiskFacts::mountHolding("", u"/x"_s), std::nullopt);
}

TEST(DiskRoom, KnowsRclonesOutOfSpaceFailure)
{
    const QString sentence = u"The disk filled up. Free up space, then start it again."_s;
    // The phrase is found in any letter case and anywhere in the text, but it has to be complete.
    EXPECT_EQ(DiskRoom::fullSentence(u"write /home/me/x: No Space Left On Device"_s), sentence);
    EXPECT_EQ(DiskRoom::fullSentence(u"NO SPACE LEFT ON DEVICE"_s), sentence);
    EXPECT_EQ(DiskRoom::fullSentence(u"no space left"_s), std::nullopt);
}
