// The launch recovery of a switch cut off by the end of the process, on both real rclones: each state
// a switch can leave rclone's configuration and the settings in is made with rclone itself, then a
// launch recovers it before its first load of the remotes.
#include "Ferrow/GoogleClient/SwitchLaunch.h"
#include "RcloneKit/Setup/RemoteSetup.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

const QString kCopy = u"ferrow-switch-bbbbbb"_s;
const QString kAside = u"ferrow-switch-wwwwww"_s;

// How far the switch of "gd" went before the process ended, and whether a put-back is left to do.
enum Step { recorded, copied, switched, switchedGone, movedAside, renamedBack };
struct Cut {
    const char* what;
    Step step;
    bool recovered;
};

class Recoveries : public FerrowTest::BothRclones {
protected:
    RcloneService service() const
    {
        RcloneSettings settings;
        settings.executable = program();
        settings.configPath = config->configPath();
        return RcloneService(settings);
    }
    QJsonObject dump() const { return FerrowTest::dumpOf(program(), config->configPath()); }
    // What the switch's sign-in leaves: the remote on the own client.
    void switchClient(const QString& name) const
    {
        QProcess run;
        run.start(program(), {u"config"_s, u"update"_s, name, u"client_id="_s + FerrowTest::ownClient().id,
                              u"client_secret="_s + FerrowTest::ownClient().secret, u"--non-interactive"_s,
                              u"--config"_s, config->configPath()});
        ASSERT_TRUE(run.waitForFinished(30000));
        ASSERT_EQ(run.exitCode(), 0);
    }
    // A launch over the configuration with these settings; its start recovers.
    void launch()
    {
        app = FerrowTest::switchLaunch(program(), config->configPath(), store, nullptr);
        runTask(app->start());
        ASSERT_TRUE(app->service());
    }
    std::size_t count(const QString& event) { return journal.named(u"remote."_s + event).size(); }
    void recoverEach(std::initializer_list<Cut> cuts);

    FerrowTest::JournalCapture journal;
    std::unique_ptr<FerrowTest::TempRcloneConfig> config;
    std::shared_ptr<MemoryStore> store;
    std::unique_ptr<AppModel> app;
};

// Wherever the switch of "gd" was cut off, the next launch leaves "gd" exactly as it was before the
// switch, under its own name, with no copy and no record left.
void Recoveries::recoverEach(std::initializer_list<Cut> cuts)
{
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        app.reset();
        config = std::make_unique<FerrowTest::TempRcloneConfig>();
        config->addRemote(u"gd"_s, u"drive"_s, FerrowTest::driveKeys(u"tok-gd-1"_s));
        store = std::make_shared<MemoryStore>();
        const QJsonObject before = dump();

        QStringList leftovers;
        if (c.step >= copied)
            runTask(RemoteSetup::copyRemote(service(), u"gd"_s, kCopy));
        if (c.step >= switched)
            switchClient(u"gd"_s);
        if (c.step == switchedGone)
            runTask(RemoteSetup::removeRemote(service(), u"gd"_s));
        if (c.step >= movedAside) {
            leftovers = {kAside};
            runTask(RemoteSetup::moveAside(service(), u"gd"_s, kAside));
        }
        if (c.step == renamedBack)
            runTask(RemoteSetup::renameRemote(service(), kCopy, u"gd"_s));
        if (c.step >= copied) {
            ASSERT_NE(dump(), before);
        }
        {
            AppSettings settings(store);
            settings.setClientSwitchBackups({{kCopy, u"gd"_s}});
            settings.setClientSwitchLeftovers(leftovers);
        }
        journal.take();
        launch();

        EXPECT_EQ(dump(), before);
        EXPECT_TRUE(app->settings().clientSwitchBackups().isEmpty());
        EXPECT_TRUE(app->settings().clientSwitchLeftovers().isEmpty());
        EXPECT_TRUE(app->orphanCopies().isEmpty());
        EXPECT_EQ(count(u"client_switch_recovered"_s), c.recovered ? 1u : 0u);
        EXPECT_EQ(count(u"client_switch_recover_failed"_s), 0u);
        // The remote list shows the remote; the queue no longer holds its jobs.
        ASSERT_EQ(app->remotes().size(), 3);
        EXPECT_TRUE(std::any_of(app->remotes().cbegin(), app->remotes().cend(),
                                [](const Remote& r) { return r.name == u"gd"_s; }));
        EXPECT_FALSE(app->queue().isHeld());
    }
}

TEST_P(Recoveries, ASwitchCutOffBeforeThePutBackIsPutBack)
{
    recoverEach({{"recorded, nothing copied yet", recorded, false},
                 {"copied", copied, true},
                 {"signed in through the own client", switched, true},
                 {"the switched remote gone", switchedGone, true}});
}

TEST_P(Recoveries, APutBackCutOffIsFinished)
{
    recoverEach({{"moved aside while putting back", movedAside, true},
                 {"the copy renamed back", renamedBack, false}});
}

// Leftover copies are deleted, but only backup copies that are there; a backup copy nothing names
// stays until the user removes it; a put-back that fails keeps its record for the next launch.
TEST_P(Recoveries, LeftoversGoOrphansAreOfferedAndAFailedPutBackWaits)
{
    config = std::make_unique<FerrowTest::TempRcloneConfig>();
    config->addRemote(u"plain"_s, u"local"_s);
    config->addRemote(u"ferrow-switch-left"_s, u"local"_s);
    config->addRemote(u"ferrow-switch-orphan"_s, u"local"_s);
    // The copy of "gd" cannot take its name back while "GD" holds it in other letter case.
    config->addRemote(u"GD"_s, u"local"_s);
    config->addRemote(kCopy, u"drive"_s, FerrowTest::driveKeys(u"tok-gd-1"_s));
    store = std::make_shared<MemoryStore>();
    {
        AppSettings settings(store);
        settings.setClientSwitchBackups({{kCopy, u"gd"_s}});
        settings.setClientSwitchLeftovers(
            {u"plain"_s, u"ferrow-switch-gone"_s, u"ferrow-switch-left"_s, kCopy});
    }
    launch();

    const QJsonObject after = dump();
    EXPECT_TRUE(after.contains("plain"_L1));
    EXPECT_FALSE(after.contains("ferrow-switch-left"_L1));
    EXPECT_EQ(FerrowTest::backupsIn(after), (QStringList{kCopy, u"ferrow-switch-orphan"_s}));
    EXPECT_TRUE(app->settings().clientSwitchLeftovers().isEmpty());
    EXPECT_EQ(app->settings().clientSwitchBackups(), (QMap<QString, QString>{{kCopy, u"gd"_s}}));
    EXPECT_EQ(app->orphanCopies(), QStringList{u"ferrow-switch-orphan"_s});
    EXPECT_EQ(count(u"client_switch_copy_deleted"_s), 1u);
    const auto orphans = journal.named(u"remote.client_switch_orphans"_s);
    ASSERT_EQ(orphans.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(orphans[0], u"count"_s).toInt(), 1);
    const auto failed = journal.named(u"remote.client_switch_recover_failed"_s);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(failed[0], u"step"_s).text(), u"put_back"_s);
    EXPECT_EQ(FerrowTest::fieldOf(failed[0], u"cause"_s).text(), u"name_problem"_s);

    // Only a copy the recovery found is removed this way.
    EXPECT_FALSE(runTask(app->removeOrphanCopy(u"plain"_s)));
    EXPECT_FALSE(runTask(app->removeOrphanCopy(kCopy)));
    EXPECT_TRUE(runTask(app->removeOrphanCopy(u"ferrow-switch-orphan"_s)));
    EXPECT_TRUE(app->orphanCopies().isEmpty());
    EXPECT_EQ(FerrowTest::backupsIn(dump()), QStringList{kCopy});
    EXPECT_TRUE(dump().contains("plain"_L1));
}

// With no record of a cut-off switch the launch reads nothing for the recovery: the load's own
// listing tells the backup copies that nothing names, and they are offered as before.
TEST_P(Recoveries, WithoutARecordTheLoadTellsTheOrphans)
{
    config = std::make_unique<FerrowTest::TempRcloneConfig>();
    config->addRemote(u"plain"_s, u"local"_s);
    config->addRemote(u"ferrow-switch-orphan"_s, u"local"_s);
    store = std::make_shared<MemoryStore>();
    launch();

    EXPECT_EQ(app->orphanCopies(), QStringList{u"ferrow-switch-orphan"_s});
    const auto orphans = journal.named(u"remote.client_switch_orphans"_s);
    ASSERT_EQ(orphans.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(orphans[0], u"count"_s).toInt(), 1);
    EXPECT_TRUE(runTask(app->removeOrphanCopy(u"ferrow-switch-orphan"_s)));
    EXPECT_TRUE(app->orphanCopies().isEmpty());
    EXPECT_TRUE(FerrowTest::backupsIn(dump()).isEmpty());
}

FERROW_ON_BOTH_RCLONES(Recoveries);

} // namespace
