// The places of this computer from a temporary home, volume folders and a fixture mount table, and
// the list following the table as it changes.

#include "Ferrow/Browser/DeviceList.h"

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Util/DiskThreads.h"
#include "support/DeadMount.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

using namespace Ferrow;
using FerrowTest::spinUntil;
using namespace std::chrono_literals;

namespace {

class Places : public ::testing::Test {
protected:
    Places()
    {
        const QString base = dir.path();
        for (const char* folder : {"home/Desktop", "home/Downloads", "media/ann/Disk 10", "media/ann/Disk 2",
                                   "media/ann/.hidden", "media/ann/Leftover", "mnt/backup"})
            QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder));
        // The link a volume folder may hold to the startup disk.
        QFile::link(QStringLiteral("/"), base + QStringLiteral("/mnt/root"));
        roots.home = base + QStringLiteral("/home");
        // A missing videos folder, and a folder that is the home folder itself, as the user-dirs
        // fallback gives.
        roots.folders = {roots.home + QStringLiteral("/Desktop"), roots.home + QStringLiteral("/Downloads"),
                         roots.home + QStringLiteral("/Videos"), roots.home + QStringLiteral("/")};
        roots.startName = QStringLiteral("Startup");
        roots.volumeFolders = {base + QStringLiteral("/media/ann"), base + QStringLiteral("/run/media/ann"),
                               base + QStringLiteral("/mnt")};
        roots.mountTable = base + QStringLiteral("/mountinfo");
        writeTable({"/media/ann/Disk\\04010", "/media/ann/Disk\\0402", "/mnt/backup", "/media/ann/.hidden"});
    }
    void writeTable(const QList<const char*>& volumes)
    {
        QByteArray text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                          "25 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n";
        int id = 40;
        for (const char* volume : volumes)
            text += QByteArray::number(id++) + " 22 8:17 / " + dir.path().toUtf8() + volume +
                    " rw,nosuid shared:30 - vfat /dev/sdb1 rw\n";
        QFile file(roots.mountTable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QStringList described(const QList<DevicePlace>& places) const
    {
        QStringList out;
        for (const DevicePlace& place : places) {
            QString path = place.path;
            path.replace(dir.path(), QStringLiteral("~"));
            out.append(place.name + QStringLiteral(" ") + path + QStringLiteral(" ") +
                       QString::number(int(place.kind)));
        }
        return out;
    }

    QTemporaryDir dir;
    DeviceRoots roots;
};

} // namespace

TEST_F(Places, HomeItsFoldersTheStartupDiskAndMountedVolumesInNameOrder)
{
    const QStringList mountedOnly{
        "Home ~/home 0",         "Desktop ~/home/Desktop 1",    "Downloads ~/home/Downloads 1", "Startup / 2",
        "backup ~/mnt/backup 3", "Disk 2 ~/media/ann/Disk 2 3", "Disk 10 ~/media/ann/Disk 10 3"};
    EXPECT_EQ(described(MacDevices::places(roots)), mountedOnly);

    const QSet<QString> mounted = MacDevices::mountedPaths(roots.mountTable);
    EXPECT_TRUE(mounted.contains(dir.path() + QStringLiteral("/media/ann/Disk 10")));
    EXPECT_FALSE(mounted.contains(dir.path() + QStringLiteral("/media/ann/.hidden")));
    EXPECT_TRUE(mounted.contains(QStringLiteral("/proc")));

    // Without a mounted set every visible folder counts, the leftover one among them.
    EXPECT_TRUE(described(MacDevices::places(roots, std::nullopt))
                    .contains(QStringLiteral("Leftover ~/media/ann/Leftover 3")));
    // An unreadable table mounts nothing.
    roots.mountTable = dir.path() + QStringLiteral("/missing");
    EXPECT_EQ(described(MacDevices::places(roots)), mountedOnly.mid(0, 4));
}

TEST_F(Places, TheListFollowsTheMountTableAndTellsOnlyChanges)
{
    DeviceList list(roots);
    QList<qsizetype> told;
    QObject::connect(&list, &DeviceList::placesChanged, [&] { told.append(list.places().size()); });
    EXPECT_TRUE(list.places().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !list.computing(); }));
    EXPECT_EQ(list.computations(), 1);
    // Home, its folders and the startup disk first, then with the volumes.
    EXPECT_EQ(told, (QList<qsizetype>{4, 7}));

    writeTable({"/media/ann/Disk\\04010", "/media/ann/Leftover"});
    list.mountsChanged();
    ASSERT_TRUE(spinUntil([&] { return !list.computing(); }));
    EXPECT_EQ(list.computations(), 2);
    EXPECT_EQ(told.size(), 3);
    EXPECT_EQ(described(list.places()).mid(4),
              (QStringList{"Disk 10 ~/media/ann/Disk 10 3", "Leftover ~/media/ann/Leftover 3"}));

    // A change that leaves the places as they were tells nothing.
    list.mountsChanged();
    ASSERT_TRUE(spinUntil([&] { return !list.computing(); }));
    EXPECT_EQ(list.computations(), 3);
    EXPECT_EQ(told.size(), 3);

    // Changes during a computation make one more, not one each. A call of the test holds the folder's
    // mount meanwhile: the list's own calls wait their turn behind it, so the computation is still
    // under way when the later changes come (its looks could otherwise all answer before the next
    // line runs).
    RcloneKit::ManualClock clock;
    QSemaphore release;
    std::function<int()> hold = [&release] {
        release.acquire();
        return 0;
    };
    QCoro::Task<int> held = RcloneKit::DiskThreads::call<int>(clock, dir.path(), std::move(hold), -1);
    list.mountsChanged();
    list.mountsChanged();
    list.mountsChanged();
    EXPECT_TRUE(list.computing());
    release.release();
    ASSERT_TRUE(spinUntil([&] { return !list.computing() && list.computations() == 5; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(list.computations(), 5);
}

TEST_F(Places, TheKernelsMountTableIsWatchedQuietlyWhileNothingChanges)
{
    roots.mountTable = QStringLiteral("/proc/self/mountinfo");
    // Other programs of the machine (other tests among them) may mount and unmount meanwhile: a table
    // of its own says whether the kernel's changed at all while the list was watched.
    const int own = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    pollfd look{own, POLLPRI, 0};
    ::poll(&look, 1, 0);
    DeviceList list(roots);
    ASSERT_TRUE(spinUntil([&] { return !list.computing(); }));
    // A watch that kept firing would compute again and again.
    spinUntil([] { return false; }, 300ms);
    look.revents = 0;
    const bool changed = ::poll(&look, 1, 0) > 0 && (look.revents & POLLPRI);
    ::close(own);
    EXPECT_LE(list.computations(), changed ? 10 : 1);
    EXPECT_EQ(list.places().first().name, QStringLiteral("Home"));
}

TEST_F(Places, AVolumeThatDoesNotAnswerIsLeftOutAndTheOthersStillCome)
{
    FerrowTest::TempRcloneConfig config;
    const QString source = config.dataFolder() + QStringLiteral("/share");
    const QString share = dir.path() + QStringLiteral("/media/ann/Share");
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(QDir().mkpath(share));
    FerrowTest::DeadMount mount(FerrowTest::realRclone(), config.configPath(), source, share);
    if (!mount.skipReason().isEmpty())
        GTEST_SKIP() << mount.skipReason().toStdString();
    writeTable({"/media/ann/Disk\\04010", "/media/ann/Share"});
    mount.stop();

    RcloneKit::ManualClock clock;
    DeviceList list(roots, &clock);
    QList<QStringList> told;
    QObject::connect(&list, &DeviceList::placesChanged, [&] { told.append(described(list.places())); });
    const QStringList home{"Home ~/home 0", "Desktop ~/home/Desktop 1", "Downloads ~/home/Downloads 1",
                           "Startup / 2"};
    // Home, its folders and the startup disk come at once, while the volumes are still looked at.
    ASSERT_TRUE(spinUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told, QList<QStringList>{home});
    EXPECT_TRUE(list.computing());
    // The dead volume holds the list up for no longer than the bound, on the clock of the list. The
    // clock moves only while the temporary folder's own mount has nothing under way: on a loaded
    // machine its quick looks may wait longer for a thread than the bound takes to pass by hand, and
    // would then count as dead too.
    ASSERT_TRUE(spinUntil([&] {
        if (RcloneKit::DiskThreads::idle(dir.path()))
            clock.advance(1s);
        return !list.computing();
    }));
    EXPECT_EQ(described(list.places()), home + QStringList{"Disk 10 ~/media/ann/Disk 10 3"});

    // A later mount shows, and the dead volume is left out without another wait.
    writeTable({"/media/ann/Disk\\04010", "/media/ann/Share", "/mnt/backup"});
    list.mountsChanged();
    ASSERT_TRUE(spinUntil([&] { return !list.computing(); }));
    EXPECT_EQ(list.computations(), 2);
    EXPECT_EQ(described(list.places()).mid(4),
              (QStringList{"backup ~/mnt/backup 3", "Disk 10 ~/media/ann/Disk 10 3"}));

    mount.end();
    EXPECT_TRUE(RcloneKit::DiskThreads::pool().waitForDone(10'000));
}
