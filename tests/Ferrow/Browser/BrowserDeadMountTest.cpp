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

FERROW_ON_BOTH_RCLONES(DeadShare);
