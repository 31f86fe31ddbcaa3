// A speed test run from the root model on each real rclone over a throw-away configuration: a pass over
// a local remote slowed by --bwlimit stores its record for the next transfer, holds the computer awake
// through the desktop portal (a stand-in on a private bus) while it runs, and counts as moving; the
// traffic of a Drive-typed remote goes into its account's daily meter.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Services/AwakeHold.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Tuning/SpeedBook.h"
#include "RcloneKit/Tuning/TuneRules.h"
#include "support/JournalCapture.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/TempRcloneConfig.h"

#include <QDBusObjectPath>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::FakeService;
using FerrowTest::JournalCapture;
using FerrowTest::PrivateBus;

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = KiB * 1024;

std::unique_ptr<FakeService> portal(PrivateBus& bus)
{
    auto fake = std::make_unique<FakeService>(bus.connect(), u"org.freedesktop.portal.Desktop"_s,
                                              u"/org/freedesktop/portal/desktop"_s);
    fake->answer = [](const FakeService::Call& call) {
        FakeService::Answer answer;
        if (call.member == u"Inhibit")
            answer.arguments = {
                QVariant::fromValue(QDBusObjectPath(u"/org/freedesktop/portal/desktop/request/1_1/t"_s))};
        return answer;
    };
    return fake;
}

int callsOf(const FakeService& fake, const QString& member)
{
    int n = 0;
    for (const FakeService::Call& call : fake.calls())
        n += call.member == member;
    return n;
}

class TuneOnRealRclone : public FerrowTest::RcloneRuns {};

} // namespace

TEST_P(TuneOnRealRclone, APassOverALocalRemoteStoresItsRecordHoldsTheComputerAwakeAndCounts)
{
    JournalCapture journal;
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    auto fake = portal(bus);
    config.addRemote(u"gd"_s, u"drive"_s);
    const QString place = data(u"place"_s);
    QDir().mkpath(place);

    AppModel::Options options;
    options.home = config.folder();
    options.candidates = QStringList{program()};
    options.awakeHold = [&bus] {
        return std::make_unique<SystemAwakeHold>(bus.connect(), QDBusConnection(u"no system bus"_s));
    };
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(QVariantHash{
                       {u"configPath"_s, config.configPath()}, {u"rcloneOptions"_s, u"--bwlimit 4M"_s}})),
                   std::nullopt, options);
    FerrowTest::runTask(model.start());
    ASSERT_EQ(model.remotes().size(), 3) << "besides the two of every test configuration";
    model.settings().setLastRemote(u"local"_s);
    model.settings().setLastPath(place);
    // Small files, so that a pass takes seconds: the ladder to 4 files at once, a 2 MiB big file.
    model.tune().setRunner(TuneModel::realRunner(TuneSizes(256 * KiB, MiB, MiB, 2 * MiB), 4));
    ASSERT_EQ(model.tune().whyNot(), std::nullopt);

    model.tune().start();
    ASSERT_TRUE(model.tune().state().isRunning());
    EXPECT_TRUE(model.power().isHolding());
    EXPECT_FALSE(model.isNothingMoving());
    EXPECT_TRUE(QTest::qWaitFor([&] { return callsOf(*fake, u"Inhibit"_s) == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.tune().state().isRunning(); }, 90000));

    EXPECT_EQ(model.tune().state(), TuneModel::State::done());
    EXPECT_EQ(model.tune().failures(), (QHash<QString, QString>()));
    const SpeedRecords records = model.speedRecords();
    ASSERT_TRUE(records.contains(u"remote:local"_s));
    const SpeedRecord record = records.value(u"remote:local"_s);
    EXPECT_TRUE(record.isTested());
    EXPECT_EQ(record.place, std::nullopt) << "a remote of the kind other keeps no folder";
    // The next transfer on the remote starts from what the test found.
    const auto local = std::find_if(model.remotes().begin(), model.remotes().end(),
                                    [](const Remote& r) { return r.name == u"local"; });
    ASSERT_NE(local, model.remotes().end());
    const SpeedPlan next = model.speedPlan(*local, std::nullopt);
    EXPECT_EQ(next.source, SpeedPlan::Source::test);
    EXPECT_EQ(next.filesAtOnce, record.filesAtOnce);
    EXPECT_FALSE(model.power().isHolding());
    EXPECT_TRUE(model.isNothingMoving());
    EXPECT_TRUE(QTest::qWaitFor([&] { return callsOf(*fake, u"Close"_s) == 1; }, 5000));
    EXPECT_TRUE(QDir(place).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "the test folder is gone";

    const auto ends = journal.named(u"transfer.tune_pass_end"_s);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(JournalCapture::field(ends[0], u"state"_s)->text(), u"done"_s);
    EXPECT_GT(JournalCapture::field(ends[0], u"up"_s)->toInt(), 2 * MiB);

    // A remote without a daily cap counts nothing; a Drive-typed one counts in its account's meter.
    const QDateTime now = model.now();
    EXPECT_EQ(model.quota().ledger().reading(u"remote:local"_s, TuneRules::GiB, now).used, 0);
    model.countTune(u"gd"_s, 3 * MiB, MiB);
    const std::optional<qint64> cap = model.dailyLimit(u"drive"_s);
    ASSERT_TRUE(cap);
    const QuotaReading reading = model.quota().ledger().reading(u"remote:gd"_s, *cap, now);
    EXPECT_EQ(reading.used, 3 * MiB);
    EXPECT_EQ(reading.downloaded, MiB);
}

// The files at once typed in an earlier version become records once the first load lists remotes.
TEST(AppModelTune, TheTypedValueIsCarriedAfterTheFirstLoadThatListsRemotes)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::newest);
    JournalCapture journal;
    FerrowTest::TempRcloneConfig config;
    config.addRemote(u"nas"_s, u"sftp"_s, {{u"host"_s, u"127.0.0.1"_s}});
    AppModel::Options options;
    options.home = config.folder();
    options.candidates = QStringList{FerrowTest::newestRclone()};
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                       QVariantHash{{u"configPath"_s, config.configPath()}, {u"transfers"_s, 8}})),
                   std::nullopt, options);
    ASSERT_TRUE(model.settings().hadOldTransfers());
    FerrowTest::runTask(model.start());
    EXPECT_TRUE(model.settings().speedCarried());
    const SpeedRecords records = model.speedRecords();
    ASSERT_TRUE(records.contains(u"remote:nas"_s));
    EXPECT_TRUE(records.value(u"remote:nas"_s).carried.value_or(false));
    EXPECT_EQ(records.value(u"remote:nas"_s).filesAtOnce, 8);
    FerrowTest::runTask(model.reloadRemotes());
    const auto carried = journal.named(u"setting.speed_carried"_s);
    ASSERT_EQ(carried.size(), 1) << "once";
    EXPECT_EQ(JournalCapture::field(carried[0], u"files_at_once"_s)->toInt(), 8);
}

FERROW_ON_BOTH_RCLONES(TuneOnRealRclone);
