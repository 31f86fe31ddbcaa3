// Whether an upload tunes its files at once while it runs, what it tunes with, and the record it
// learns: the model's side of the queue's live-tuning hooks, and long uploads over SFTP on both real
// programs (the newest runs in tuned legs, Debian's 1.60.1 in one plain run).
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Tuning/SpeedBook.h"
#include "support/JobStatePrinter.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::JournalCapture;
using Kind = JobPlan::Kind;

namespace {

JobPlan plan(Kind kind, const QString& remote)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = u"job"_s;
    p.source = kind == Kind::upload ? u"/tmp/none/here"_s : remote + u":Photos"_s;
    p.destination = kind == Kind::upload ? remote + u":Backup"_s : u"/tmp/none/here"_s;
    p.arguments = {kind == Kind::delete_ ? u"delete"_s : u"copy"_s, p.source};
    if (kind != Kind::delete_)
        p.arguments << p.destination;
    return p;
}

class FixedWall final : public WallClock {
public:
    QDateTime now() const override { return at; }
    QDateTime at = QDateTime(QDate(2026, 12, 19), QTime(12, 0), Qt::UTC);
};

} // namespace

TEST(AppModelLive, LiveTuningIsOffForWhatTheUserOrTheJobDecides)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::newest);
    FerrowTest::TempRcloneConfig config;
    config.addRemote(u"gd"_s, u"drive"_s);
    config.addRemote(u"s"_s, u"sftp"_s, {{u"host"_s, u"127.0.0.1"_s}});
    const auto wall = std::make_shared<FixedWall>();
    AppModel::Options options;
    options.home = config.folder();
    options.candidates = QStringList{FerrowTest::newestRclone()};
    options.wallClock = wall;
    options.liveLimits.firstSeconds = 60;
    AppModel model(std::make_unique<AppSettings>(
                       std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()}})),
                   std::nullopt, options);
    FerrowTest::runTask(model.start());
    ASSERT_EQ(model.remotes().size(), 4) << "besides the two of every test configuration";

    JobPlan toThisComputer = plan(Kind::upload, u"gd"_s);
    toThisComputer.destination = u"/tmp/none/there"_s;
    struct Row {
        const char* name;
        JobPlan plan;
        // The user's general, upload and download option words; missing ones are empty.
        QStringList options;
        QMap<QString, int> pins;
        std::optional<QString> off;
    };
    const Row rows[] = {
        {"a download", plan(Kind::download, u"gd"_s), {}, {}, u"not_upload"_s},
        {"a deletion", plan(Kind::delete_, u"gd"_s), {}, {}, u"not_upload"_s},
        {"a remote no longer listed", plan(Kind::upload, u"gone"_s), {}, {}, u"no_remote"_s},
        {"an upload without a remote", toThisComputer, {}, {}, u"no_remote"_s},
        {"a pinned remote", plan(Kind::upload, u"gd"_s), {}, {{u"gd"_s, 8}}, u"pin"_s},
        {"another remote pinned", plan(Kind::upload, u"gd"_s), {}, {{u"s"_s, 8}}, std::nullopt},
        {"--transfers joined to its value",
         plan(Kind::upload, u"gd"_s),
         {u"-v --transfers=3"_s, {}, {}},
         {},
         u"typed"_s},
        {"--max-duration in the upload options",
         plan(Kind::upload, u"gd"_s),
         {{}, u"--max-duration 2h"_s, {}},
         {},
         u"typed"_s},
        {"--max-transfer", plan(Kind::upload, u"s"_s), {u"--max-transfer=10G"_s, {}, {}}, {}, u"typed"_s},
        {"--cutoff-mode", plan(Kind::upload, u"s"_s), {{}, u"--cutoff-mode soft"_s, {}}, {}, u"typed"_s},
        {"a chunk size only",
         plan(Kind::upload, u"gd"_s),
         {{}, u"--drive-chunk-size 128M"_s, {}},
         {},
         std::nullopt},
        {"--transfers among the download options",
         plan(Kind::upload, u"gd"_s),
         {{}, {}, u"--transfers 2"_s},
         {},
         std::nullopt},
        {"a flag that only starts alike",
         plan(Kind::upload, u"gd"_s),
         {u"--transfers-extra 3"_s, {}, {}},
         {},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model.settings().setRcloneOptions(row.options.value(0));
        model.settings().setUploadOptions(row.options.value(1));
        model.settings().setDownloadOptions(row.options.value(2));
        model.settings().setSpeedPins(row.pins);
        const TransferJob job(row.plan);
        EXPECT_EQ(model.liveOff(job), row.off);
        const std::optional<LiveSetup> setup = model.liveSetup(job);
        EXPECT_EQ(setup.has_value(), !row.off);
        if (setup) {
            EXPECT_EQ(setup->limits, options.liveLimits);
            EXPECT_TRUE(setup->tuner);
            EXPECT_TRUE(setup->write);
        }
    }

    // The setup carries the remote's kind and record; a record tested 30 days ago is closed, one
    // tested a second earlier open again; what it writes lands under the speed key of its start.
    model.settings().setRcloneOptions({});
    model.settings().setUploadOptions({});
    model.settings().setDownloadOptions({});
    model.settings().setSpeedPins({});
    SpeedRecord tested{8};
    tested.testedAt = wall->at.addDays(-30);
    tested.mbps = 90;
    tested.stop = u"flat"_s;
    model.settings().setSpeedRecords(toJson(SpeedRecords{{u"kind:drive"_s, tested}}));
    const TransferJob toDrive(plan(Kind::upload, u"gd"_s));
    std::optional<LiveSetup> drive = model.liveSetup(toDrive);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->backend, TuneBackend::drive);
    EXPECT_EQ(drive->old, tested);
    EXPECT_FALSE(drive->open);
    wall->at = wall->at.addSecs(1);
    EXPECT_TRUE(model.liveSetup(toDrive)->open);
    const std::optional<LiveSetup> sftp = model.liveSetup(TransferJob(plan(Kind::upload, u"s"_s)));
    ASSERT_TRUE(sftp);
    EXPECT_EQ(sftp->backend, TuneBackend::sftp);
    EXPECT_EQ(sftp->old, std::nullopt);
    EXPECT_TRUE(sftp->open);
    SpeedRecord learned{4};
    learned.learned = true;
    sftp->write(learned);
    const SpeedRecords stored = model.speedRecords();
    EXPECT_EQ(stored.value(u"remote:s"_s), learned);
    EXPECT_EQ(stored.value(u"kind:drive"_s), tested) << "the other records stay";
}

TEST(AppModelLive, DebiansRcloneKeepsLiveTuningOff)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    FerrowTest::TempRcloneConfig config;
    config.addRemote(u"s"_s, u"sftp"_s, {{u"host"_s, u"127.0.0.1"_s}});
    AppModel::Options options;
    options.home = config.folder();
    options.candidates = QStringList{FerrowTest::realRclone()};
    AppModel model(std::make_unique<AppSettings>(
                       std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()}})),
                   std::nullopt, options);
    FerrowTest::runTask(model.start());
    const TransferJob job(plan(Kind::upload, u"s"_s));
    EXPECT_EQ(model.liveOff(job), u"old_rclone"_s);
    EXPECT_EQ(model.liveSetup(job), std::nullopt);
}

namespace {

// Many files uploaded to a served SFTP folder at a limited speed, with live tuning's times scaled
// from minutes down to seconds.
class LongUpload : public FerrowTest::RcloneRuns {};

} // namespace

TEST_P(LongUpload, RunsInTunedLegsOnlyWhereRcloneAllowsIt)
{
    const bool newest = GetParam() == FerrowTest::RealRclone::newest;
    const QString served = data(u"served"_s);
    QDir().mkpath(served);
    FerrowTest::ServedSftp sftp(config, served, program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    // 20 MB at 1 MiB a second: a first leg of 6 s, a probe of 5 s and a held leg to the end.
    const int files = 100;
    for (int i = 0; i < files; ++i)
        FerrowTest::write(data(u"up/Folder/f%1.bin"_s.arg(i, 3, 10, QChar(u'0'))), QByteArray(200'000, 'x'));

    AppModel::Options options;
    options.home = config.folder();
    options.candidates = QStringList{program()};
    LiveTune::Limits& limits = options.liveLimits;
    limits.firstSeconds = 6;
    limits.probeSeconds = 5;
    limits.windowSeconds = 3;
    limits.movingBefore = 1;
    limits.holdWindowStart = 1;
    limits.holdWindowEnd = 4;
    limits.leastWorkSeconds = 3;
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(QVariantHash{
                       {u"configPath"_s, config.configPath()}, {u"rcloneOptions"_s, u"--bwlimit 1M"_s}})),
                   std::nullopt, options);
    FerrowTest::runTask(model.start());
    JournalCapture journal;
    const QList<JobPlan> plans = JobPlanner::uploads(
        {LocalItem(data(u"up/Folder"_s), true)}, RemoteLocation(sftp.remote(), u"dest"_s), false, {}, false);
    ASSERT_EQ(plans.size(), 1);
    const auto job = model.queue().add(plans).value(0);
    ASSERT_TRUE(job);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !job->isActive(); }, 100s));
    EXPECT_EQ(job->state(), TransferJob::State::done()) << job->problems().join(u" | ").toStdString();
    EXPECT_EQ(QDir(served + u"/dest/Folder"_s).entryList(QDir::Files).size(), files);

    const auto legs = journal.named(u"transfer.leg"_s);
    const auto start = journal.named(u"transfer.start"_s);
    ASSERT_EQ(start.size(), 1);
    const SpeedRecords records = model.speedRecords();
    if (!newest) {
        EXPECT_EQ(job->liveOff, u"old_rclone"_s);
        EXPECT_EQ(JournalCapture::field(start[0], u"live"_s)->text(), u"old_rclone"_s);
        EXPECT_EQ(job->legCount(), 1) << "one plain run";
        EXPECT_TRUE(legs.isEmpty());
        // The upload only remembers where it went.
        EXPECT_FALSE(records.value(u"remote:sftp"_s).learned.value_or(false));
        EXPECT_FALSE(records.value(u"remote:sftp"_s).testedAt);
        EXPECT_TRUE(journal.named(u"transfer.speed_learned"_s).isEmpty());
        return;
    }
    EXPECT_EQ(JournalCapture::field(start[0], u"live"_s)->text(), u"open"_s);
    // The first leg at SFTP's start of 4, a probe at 8, then the course holds: one unlimited leg.
    ASSERT_EQ(legs.size(), 3);
    const auto text = [&](int leg, const char* key) {
        return JournalCapture::field(legs[leg], QString::fromLatin1(key))->text();
    };
    const auto number = [&](int leg, const char* key) {
        return JournalCapture::field(legs[leg], QString::fromLatin1(key))->toInt();
    };
    const auto flag = [&](int leg, const char* key) {
        return JournalCapture::field(legs[leg], QString::fromLatin1(key))->toBool();
    };
    EXPECT_EQ(text(0, "why"), u"first"_s);
    EXPECT_EQ(number(0, "files_at_once"), 4);
    EXPECT_TRUE(flag(0, "limited"));
    EXPECT_EQ(text(1, "why"), u"up"_s);
    EXPECT_EQ(number(1, "files_at_once"), 8);
    EXPECT_TRUE(flag(1, "limited"));
    EXPECT_EQ(text(2, "why"), u"hold"_s);
    EXPECT_FALSE(flag(2, "limited"));
    for (int leg = 0; leg < 2; ++leg) {
        SCOPED_TRACE(leg + 1);
        EXPECT_EQ(text(leg, "void"), u"no"_s) << "a soft cut leaves a clean window";
        EXPECT_TRUE(flag(leg, "clean"));
        // rclone's once-a-second statistics may come late on a loaded machine, so a three-second
        // window, from the newest statistic at its start to the newest at its end, can span from two
        // of them to four.
        EXPECT_GE(number(leg, "secs"), 2);
        EXPECT_LE(number(leg, "secs"), 4);
        EXPECT_GT(number(leg, "mbps"), 0);
    }
    EXPECT_TRUE(journal.named(u"transfer.leg_cut"_s).isEmpty()) << "files in flight finish at a soft cut";
    EXPECT_EQ(job->legCount(), 3);
    ASSERT_TRUE(job->course().held);

    // One record learned from the two limited legs, written once.
    EXPECT_EQ(journal.named(u"transfer.speed_learned"_s).size(), 1);
    ASSERT_TRUE(records.contains(u"remote:sftp"_s));
    const SpeedRecord record = records.value(u"remote:sftp"_s);
    EXPECT_EQ(record.learned, true);
    EXPECT_TRUE(record.testedAt);
    EXPECT_EQ(record.filesAtOnce, 4) << "a line of a few megabits takes SFTP's slow number";
    EXPECT_GT(record.mbps.value_or(0), 0);
    EXPECT_TRUE(record.stop == u"flat"_s || record.stop == u"topOfLadder"_s) << record.stop->toStdString();
}

FERROW_ON_BOTH_RCLONES(LongUpload);
