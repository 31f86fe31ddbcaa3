// A share mounted by the real rclone whose daemon is stopped, visited again and again from the panel
// of this computer: each visit after the first is refused at once, no more than one thread ever waits
// on the share, and listings elsewhere, on this computer and on a remote, go on.

#include "Ferrow/Browser/BrowserModel.h"

#include "BrowserTestHost.h"
#include "RcloneKit/Listing/LocalListing.h"
#include "RcloneKit/Util/DiskThreads.h"
#include "support/DeadMount.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <optional>

using namespace Ferrow;
using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;

namespace {

QStringList rowNames(const BrowserModel& panel)
{
    QStringList out;
    for (const RemoteEntry& row : panel.rows())
        out.append(row.name());
    return out;
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class DeadShare : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        source = config.dataFolder() + QStringLiteral("/share");
        healthy = config.dataFolder() + QStringLiteral("/healthy");
        share = scratch.path() + QStringLiteral("/share");
        for (const QString& folder : {source + QStringLiteral("/inside"), healthy, share})
            ASSERT_TRUE(QDir().mkpath(folder));
        touch(source + QStringLiteral("/shared.txt"));
        touch(healthy + QStringLiteral("/kept.txt"));
        mount.emplace(program(), config.configPath(), source, share);
        if (!mount->skipReason().isEmpty())
            GTEST_SKIP() << mount->skipReason().toStdString();
        ASSERT_TRUE(QFileInfo::exists(share + QStringLiteral("/shared.txt")));

        RcloneSettings settings;
        settings.executable = program();
        settings.configPath = config.configPath();
        host.rclone = RcloneService(settings);
        host.addRemote(QStringLiteral("local"));
        // A small shared pool shows at once what a few stuck threads would do to a big one.
        sharedThreads = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(2);
    }
    void TearDown() override
    {
        // Resumed (killed) and unmounted on every way out, so no thread stays stuck on the share.
        if (mount)
            mount->end();
        DiskThreads::pool().waitForDone();
        if (sharedThreads)
            QThreadPool::globalInstance()->setMaxThreadCount(*sharedThreads);
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir scratch;
    QString source;
    QString healthy;
    QString share;
    std::optional<FerrowTest::DeadMount> mount;
    std::optional<int> sharedThreads;
    FerrowTest::BrowserTestHost host;
};

} // namespace

TEST_P(DeadShare, VisitsToAStoppedShareAreRefusedAtOnceAndWearNothingOut)
{
    BrowserModel local(host, BrowserModel::Side::local);
    BrowserModel remote(host, BrowserModel::Side::remote);
    const BrowserModel::Phase late = BrowserModel::Phase::failed(LocalListing::lateWords());
    mount->stop();

    // The first visit waits out the bound.
    local.go(LocalFolder::place(share));
    (void)local.freeBytes();
    QCoreApplication::processEvents();
    EXPECT_EQ(local.phase(), BrowserModel::Phase::loading());
    host.manualClock.advance(20s);
    ASSERT_TRUE(spinUntil([&] { return local.phase() == late; }));

    // Every later visit to the share, and every look at its free space, is refused without waiting.
    const QStringList places{share + QStringLiteral("/inside"), share,
                             share + QStringLiteral("/inside/deeper"), share + QStringLiteral("/shared.txt")};
    for (int visit = 0; visit < 8; ++visit) {
        const QString place = places.at(visit % places.size());
        local.go(LocalFolder::place(place));
        (void)local.freeBytes();
        ASSERT_TRUE(spinUntil([&] { return local.phase() == late; }, 5s)) << "visit " << visit;
    }
    EXPECT_TRUE(DiskThreads::stuck(share));
    // One thread waits on the share, none of the shared pool.
    EXPECT_LE(DiskThreads::pool().activeThreadCount(), 1);
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);

    // This computer's other folders and the remotes are listed as ever.
    local.go(LocalFolder::place(healthy));
    ASSERT_TRUE(spinUntil([&] { return local.phase() == BrowserModel::Phase::loaded(); }));
    EXPECT_EQ(rowNames(local), QStringList{"kept.txt"});
    remote.go(RemoteLocation(QStringLiteral("local"), healthy));
    ASSERT_TRUE(spinUntil([&] { return remote.phase() == BrowserModel::Phase::loaded(); }, 30s));
    EXPECT_EQ(rowNames(remote), QStringList{"kept.txt"});

    // Once the share is gone for good its stuck call returns.
    mount->end();
    EXPECT_TRUE(DiskThreads::pool().waitForDone(10'000));
}

// The Download command, a drop and a pick look at the disk; on a stopped share each look is refused
// within the bound while the main thread goes on.
TEST_P(DeadShare, DownloadAndDropChecksOnAStoppedShareKeepOffTheMainThread)
{
    BrowserModel remote(host, BrowserModel::Side::remote);
    BrowserModel local(host, BrowserModel::Side::local);
    BrowserModel::link(remote, local);
    mount->stop();
    local.go(LocalFolder::place(share));
    host.manualClock.advance(20s);
    ASSERT_TRUE(spinUntil([&] { return local.phase().kind == BrowserModel::Phase::Kind::failed; }));

    // The open folder of this computer's panel is on the share: the download goes to the download folder.
    host.appSettings->setDownloadFolder(healthy);
    const RemoteLocation work(QStringLiteral("local"), source);
    const QList<RemoteEntry> rows{
        RemoteEntry(std::nullopt, work.child(QStringLiteral("shared.txt")), false, 1)};
    remote.loadSample(work, rows);
    remote.download(rows);
    ASSERT_TRUE(spinUntil([&] { return host.copied.size() == 1; }));
    ASSERT_EQ(host.roomAsked.size(), 1);
    EXPECT_EQ(host.roomAsked[0].second, healthy);

    // Items of the share dropped or picked: taken at once, refused with the sentence, nothing sent.
    const QList<QUrl> dropped{QUrl::fromLocalFile(share + QStringLiteral("/shared.txt")),
                              QUrl::fromLocalFile(share + QStringLiteral("/inside"))};
    EXPECT_EQ(remote.filesDropped(dropped, 0s), dropped);
    EXPECT_TRUE(remote.upload(dropped, std::nullopt));
    const BrowserSheet late = BrowserSheet::message(QStringLiteral(
        "These items did not answer within 20 seconds. Their disk or network share may be busy "
        "or gone, so try again later."));
    ASSERT_TRUE(spinUntil([&] { return remote.sheet() == late; }));
    remote.setSheet(std::nullopt);
    host.chosenItems = dropped;
    remote.beginUpload(Pickers::Items::files);
    ASSERT_TRUE(spinUntil([&] { return remote.sheet() == late; }));
    EXPECT_EQ(host.copied.size(), 1);
    EXPECT_TRUE(host.scheduled.isEmpty());
    EXPECT_FALSE(mount->rescued());
}

FERROW_ON_BOTH_RCLONES(DeadShare);
