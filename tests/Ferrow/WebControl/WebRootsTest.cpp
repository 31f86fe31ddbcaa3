// The starting places the web page browses from, from a temporary home, volume folders and a fixture
// mount table, and a home whose disk stopped answering.

#include "Ferrow/WebControl/WebRoots.h"

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Listing/LocalListing.h"
#include "RcloneKit/Util/DiskThreads.h"
#include "support/DeadMount.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class Roots : public ::testing::Test {
protected:
    Roots()
    {
        const QString base = dir.path();
        for (const char* folder : {"home/Desktop", "home/Documents", "home/Pictures", "media/ann/disk 10",
                                   "media/ann/Disk 9", "media/ann/Leftover", "mnt/backup"})
            QDir().mkpath(base + u'/' + QLatin1String(folder));
        // The link a volume folder may hold to the startup disk.
        QFile::link(u"/"_s, base + u"/mnt/root"_s);
        roots.home = base + u"/home"_s;
        // No Downloads, Videos or Music folder in this home.
        for (const char* name : {"Desktop", "Documents", "Downloads", "Videos", "Music", "Pictures"})
            roots.folders.append(roots.home + u'/' + QLatin1String(name));
        roots.startName = u"This computer"_s;
        roots.volumeFolders = {base + u"/media/ann"_s, base + u"/run/media/ann"_s, base + u"/mnt"_s};
        roots.mountTable = base + u"/mountinfo"_s;
        QByteArray table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        int id = 40;
        for (const char* volume :
             {"/media/ann/disk\\04010", "/media/ann/Disk\\0409", "/mnt/backup", "/mnt/root"})
            table += QByteArray::number(id++) + " 22 8:17 / " + base.toUtf8() + volume +
                     " rw - vfat /dev/sdb1 rw\n";
        QFile file(roots.mountTable);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(table);
    }
    QStringList described(const WebListing& listing) const
    {
        QStringList out;
        for (const WebEntry& entry : listing.entries) {
            EXPECT_TRUE(entry.isDirectory);
            EXPECT_FALSE(entry.size);
            EXPECT_FALSE(entry.modified);
            out.append(entry.name + u' ' + QString(entry.path).replace(dir.path(), u"~"_s));
        }
        return out;
    }

    QTemporaryDir dir;
    DeviceRoots roots;
};

} // namespace

TEST_F(Roots, HomeItsFoldersTheStartupDiskThenTheMountedVolumesInNameOrder)
{
    ManualClock clock;
    const WebListing listing = FerrowTest::runTask(WebRoots::list(clock, roots));
    EXPECT_EQ(listing.display, u"This computer"_s);
    EXPECT_FALSE(listing.path);
    EXPECT_EQ(listing.more, 0);
    EXPECT_FALSE(listing.error);
    // The startup disk once, under its own name; a folder left behind by an ejected volume not at all.
    EXPECT_EQ(described(listing),
              (QStringList{u"Home ~/home"_s, u"Desktop ~/home/Desktop"_s, u"Documents ~/home/Documents"_s,
                           u"Pictures ~/home/Pictures"_s, u"This computer /"_s, u"backup ~/mnt/backup"_s,
                           u"Disk 9 ~/media/ann/Disk 9"_s, u"disk 10 ~/media/ann/disk 10"_s}));
}

TEST_F(Roots, TheStandardPlacesAreTheUsersFoldersAndTheStartupDisksLabel)
{
    const DeviceRoots standard = WebRoots::standard();
    QStringList folders;
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                                QStandardPaths::DownloadLocation, QStandardPaths::MoviesLocation,
                                QStandardPaths::MusicLocation, QStandardPaths::PicturesLocation})
        folders.append(QStandardPaths::writableLocation(location));
    EXPECT_EQ(standard.folders, folders);
    EXPECT_EQ(standard.home, QDir::homePath());
    EXPECT_FALSE(standard.startName.isEmpty());
    EXPECT_NE(standard.startName, u"/"_s);
    EXPECT_EQ(standard.volumeFolders.size(), 3);
}

TEST_F(Roots, AHomeWhoseDiskStoppedAnsweringGivesTheLateSentenceAndThenAtOnce)
{
    FerrowTest::TempRcloneConfig config;
    const QString source = config.dataFolder() + u"/home"_s;
    const QString home = dir.path() + u"/deadhome"_s;
    ASSERT_TRUE(QDir().mkpath(source + u"/Desktop"_s));
    ASSERT_TRUE(QDir().mkpath(home));
    FerrowTest::DeadMount mount(FerrowTest::realRclone(), config.configPath(), source, home);
    if (!mount.skipReason().isEmpty())
        GTEST_SKIP() << mount.skipReason().toStdString();
    roots.home = home;
    roots.folders = {home + u"/Desktop"_s};
    mount.stop();

    ManualClock clock;
    std::optional<WebListing> first;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        first = co_await WebRoots::list(clock, roots);
        done = true;
    };
    QCoro::Task<void> task = run();
    // The bound runs on the clock of the listing, moved only while the temporary folder's own mount
    // has nothing under way (see the sidebar's test of a dead volume).
    ASSERT_TRUE(FerrowTest::spinUntil([&] {
        if (DiskThreads::idle(dir.path()))
            clock.advance(1s);
        return done;
    }));
    EXPECT_EQ(first->error, LocalListing::lateWords());
    EXPECT_TRUE(first->entries.isEmpty());
    EXPECT_EQ(first->display, u"This computer"_s);

    // The disk is still stuck: the next listing does not wait for it.
    const qsizetype sleepers = qsizetype(clock.sleepers());
    const WebListing again = FerrowTest::runTask(WebRoots::list(clock, roots));
    EXPECT_EQ(again.error, LocalListing::lateWords());
    EXPECT_EQ(qsizetype(clock.sleepers()), sleepers);

    mount.end();
    EXPECT_TRUE(DiskThreads::pool().waitForDone(10'000));
}
