// The places of this computer from a temporary home, volume folders and a fixture mount table, and
// the list following the table as it changes.

#include "Ferrow/Browser/DeviceList.h"

#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    QSignalSpy told(&list, &DeviceList::placesChanged);
    EXPECT_TRUE(list.places().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !list.computing(); }));
    EXPECT_EQ(list.computations(), 1);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(list.places().size(), 7);

    writeTable({"/media/ann/Disk\\04010", "/media/ann/Leftover"});
    list.mountsChanged();
    ASSERT_TRUE(spinUntil([&] { return !list.computing(); }));
    EXPECT_EQ(list.computations(), 2);
    EXPECT_EQ(told.count(), 2);
    EXPECT_EQ(described(list.places()).mid(4),
              (QStringList{"Disk 10 ~/media/ann/Disk 10 3", "Leftover ~/media/ann/Leftover 3"}));

    // A change that leaves the places as they were tells nothing.
    list.mountsChanged();
    ASSERT_TRUE(spinUntil([&] { return !list.computing(); }));
    EXPECT_EQ(list.computations(), 3);
    EXPECT_EQ(told.count(), 2);

    // Changes during a computation make one more, not one each.
    list.mountsChanged();
    list.mountsChanged();
    list.mountsChanged();
    ASSERT_TRUE(spinUntil([&] { return !list.computing() && list.computations() == 5; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(list.computations(), 5);
}

TEST_F(Places, TheKernelsMountTableIsWatchedQuietlyWhileNothingChanges)
{
    roots.mountTable = QStringLiteral("/proc/self/mountinfo");
    DeviceList list(roots);
    ASSERT_TRUE(spinUntil([&] { return !list.computing(); }));
    // A watch that kept firing would compute again and again.
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(list.computations(), 1);
    EXPECT_EQ(list.places().first().name, QStringLiteral("Home"));
}
