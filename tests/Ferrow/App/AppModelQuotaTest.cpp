// The root model's daily meter as the transfer queue feeds it: what moves on a Drive remote counts
// under its account key and survives a new launch, nothing counts for other remotes, the daily cap
// of each type, the meters on screen read the counts, and a job's first daily-limit hold is told.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/HoldWords.h"
#include "support/FakeRclone.h"
#include "support/Fixtures.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Kind = JobPlan::Kind;

namespace {

JobPlan upload(const QString& remote)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = Kind::upload;
    p.title = u"job"_s;
    p.source = u"/tmp/none/src"_s;
    p.destination = remote + u":Backup"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    return p;
}

// A stats line of rclone's JSON log: an upload that sent 1,000 bytes.
const char* kStats = R"({"level":"warning","msg":"stats","stats":{"bytes":1000,"checks":0,"deletes":0,)"
                     R"("elapsedTime":0.5,"errors":0,"speed":0,"totalBytes":1000,"totalChecks":0,)"
                     R"("totalTransfers":1,"transfers":1},"time":"2025-03-05T09:07:00.000000+00:00"})";

// A model over the fake rclone of 1.60.1 with a Drive remote "gd" and an SFTP remote "box", its meter
// kept in a temporary folder. Its copies send 1,000 bytes, or do what `copy` scripts.
struct QuotaLaunch {
    QuotaLaunch(const QString& quotaFile, std::shared_ptr<ManualClock> manual, QString copy = {})
        : clock(std::move(manual))
    {
        QFile(config.configPath()).open(QIODevice::Append);
        if (copy.isEmpty())
            copy = u"command copy\nstderr "_s + QString::fromLatin1(kStats) + u"\nexit 0\n"_s;
        fake.scenario(
            u"version v1.60.1\ncommand file\nstdout "_s + config.configPath() +
            u"\ncommand dump\nstdout {\"gd\":{\"type\":\"drive\"},\"box\":{\"type\":\"sftp\"}}\n"_s + copy);
        qputenv("FAKE_RCLONE_SCENARIO", QFile::encodeName(fake.scenarioPath()));
        AppModel::Options options;
        options.home = QDir::tempPath();
        options.candidates = QStringList{FerrowTest::FakeRclone::program()};
        options.clock = clock;
        options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
        options.quotaStore = std::make_shared<QuotaStore>(quotaFile);
        model = std::make_unique<AppModel>(
            std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                QVariantHash{{u"configPath"_s, config.configPath()}, {u"driveDailyLimitGB"_s, 2}})),
            std::nullopt, options);
    }
    ~QuotaLaunch() { qunsetenv("FAKE_RCLONE_SCENARIO"); }

    void runToEnd(const JobPlan& plan)
    {
        const auto job = model->queue().add({plan}).value(0);
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return job->state().isFinished(); }));
        ASSERT_EQ(job->state().is, TransferJob::State::Case::done) << job->state().text.toStdString();
    }

    FerrowTest::FakeRclone fake;
    FerrowTest::TempRcloneConfig config;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<AppModel> model;
};

} // namespace

TEST(AppModelQuota, WhatMovesOnADriveRemoteCountsUnderItsAccountAndSurvivesALaunch)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"Ferrow/quota.json"_s);
    auto clock = std::make_shared<ManualClock>();
    {
        QuotaLaunch launch(file, clock);
        FerrowTest::runTask(launch.model->start());
        ASSERT_EQ(launch.model->phase(), AppModel::Phase::ready);
        ASSERT_EQ(launch.model->remotes().size(), 2);
        launch.model->settings().setAccountName(u"Me@Example.com"_s, u"gd"_s);

        launch.runToEnd(upload(u"gd"_s));
        launch.runToEnd(upload(u"box"_s));
        const QuotaLedger& ledger = launch.model->quota().ledger();
        EXPECT_EQ(ledger.accounts(), QStringList{u"account:me@example.com"_s}) << "nothing for SFTP";
        const QDateTime now = clock->wall().now();
        EXPECT_EQ(ledger.used(u"account:me@example.com"_s, now), 1000);
        EXPECT_TRUE(ledger.since(u"account:me@example.com"_s, now).has_value()) << "the start was noted";

        // The cap follows the setting, at least one gigabyte, for Drive alone.
        EXPECT_EQ(launch.model->dailyLimit(u"drive"_s), 2'000'000'000);
        EXPECT_EQ(launch.model->dailyLimit(u"sftp"_s), std::nullopt);
        launch.model->settings().setDriveDailyLimitGB(0);
        EXPECT_EQ(launch.model->dailyLimit(u"drive"_s), 1'000'000'000);

        const auto figures = launch.model->meterFigures(u"account:me@example.com"_s, 2'000'000'000, now);
        ASSERT_TRUE(figures.has_value());
        EXPECT_EQ(figures->used, 1000);
        EXPECT_EQ(figures->cap, 2'000'000'000);
        EXPECT_FALSE(figures->uploading);
    }
    // The end of the jobs flushed the meter: a new launch reads the same counts.
    QuotaLaunch again(file, clock);
    EXPECT_EQ(again.model->quota().ledger().used(u"account:me@example.com"_s, clock->wall().now()), 1000);
}

TEST(AppModelQuota, ANewAccountKeyTakesTheCountsOfTheOldOne)
{
    QTemporaryDir dir;
    auto clock = std::make_shared<ManualClock>();
    QuotaLaunch launch(dir.filePath(u"quota.json"_s), clock);
    FerrowTest::runTask(launch.model->start());
    launch.runToEnd(upload(u"gd"_s));
    const QDateTime now = clock->wall().now();
    EXPECT_EQ(launch.model->quota().ledger().used(u"remote:gd"_s, now), 1000) << "no account known yet";

    launch.model->rekeyingQuota(
        [&] { launch.model->settings().setAccountName(u"me@example.com"_s, u"gd"_s); });
    EXPECT_EQ(launch.model->quota().ledger().accounts(), QStringList{u"account:me@example.com"_s});
    EXPECT_EQ(launch.model->quota().ledger().used(u"account:me@example.com"_s, now), 1000);
}

TEST(AppModelQuota, ADailyLimitHoldWaitsUntilTheAccountIsBackUnderItsCap)
{
    QTemporaryDir dir;
    auto clock = std::make_shared<ManualClock>();
    QuotaLaunch launch(dir.filePath(u"quota.json"_s), clock);
    FerrowTest::runTask(launch.model->start());
    const QDateTime now = clock->wall().now();
    // 3 GB twenty hours ago: over the 2 GB cap until that minute leaves the window.
    launch.model->quota().add(3'000'000'000, u"remote:gd"_s, now.addSecs(-20 * 3600));
    const TransferJob job(upload(u"gd"_s));
    const std::optional<QDateTime> under = launch.model->backUnder(job, now);
    ASSERT_TRUE(under.has_value());
    EXPECT_GT(now.secsTo(*under), 4 * 3600);
    const auto at = clock->now();
    EXPECT_EQ(launch.model->queue().nextTry(job, 0, at, at),
              at + std::chrono::milliseconds(now.msecsTo(*under)));
    // Another remote's job keeps the plain 15 minutes.
    const TransferJob other(upload(u"box"_s));
    EXPECT_EQ(launch.model->backUnder(other, now), std::nullopt);
    EXPECT_EQ(launch.model->queue().nextTry(other, 0, at, at), at + std::chrono::minutes(15));
}

TEST(AppModelQuota, AJobsFirstDailyLimitHoldIsToldOnceWithItsNameAndNextTry)
{
    // The copy of the imitated Drive refusal, without the scenario's own version line.
    QStringList copy;
    for (const QString& line :
         FerrowTest::Fixtures::text(u"rclone-log/imitated/drive-upload-limit.scenario"_s).split(u'\n'))
        if (!line.startsWith(u'#') && !line.startsWith(u"version"_s))
            copy.append(line);
    // A job of an upload task goes by the task's name, any other by its plan's title.
    for (const bool ofTask : {false, true}) {
        SCOPED_TRACE(ofTask ? "a job of an upload task" : "a job of its own");
        QTemporaryDir dir;
        auto clock = std::make_shared<ManualClock>();
        QuotaLaunch launch(dir.filePath(u"quota.json"_s), clock, copy.join(u'\n'));
        QList<SystemNotice> told;
        launch.model->postNotice = [&](const SystemNotice& notice) { told.append(notice); };
        FerrowTest::runTask(launch.model->start());
        ASSERT_EQ(launch.model->phase(), AppModel::Phase::ready);

        const auto job = launch.model->queue().add({upload(u"gd"_s)}).value(0);
        if (ofTask) {
            const UploadSpec spec(u"Shoot day 2"_s, {LocalItem(u"/tmp/none/src"_s, true)},
                                  RemoteLocation(u"gd"_s, u"Backup"_s), UploadOptions());
            UploadTask* task = launch.model->uploads().schedule(spec, 3600);
            ASSERT_NE(task, nullptr);
            task->setJobs({job});
        }
        const auto held = [&] { return job->waitsToTryAgain() && launch.model->queue().runningCount() == 0; };
        ASSERT_TRUE(FerrowTest::spinUntil(held)) << job->state().text.toStdString();
        ASSERT_EQ(told.size(), 1);
        const QDateTime now = clock->wall().now();
        EXPECT_EQ(told[0],
                  (SystemNotice{SystemNotice::Kind::problem, u"Google's daily upload limit"_s,
                                (ofTask ? u"Shoot day 2"_s : u"job"_s) +
                                    u": Google's daily upload limit was reached; it tries again "_s +
                                    HoldWords::when(now.addSecs(15 * 60), now, QTimeZone::systemTimeZone()) +
                                    u"."_s}));

        // The next try meets the limit again: the job waits again and nobody is told twice.
        clock->advance(std::chrono::minutes(15));
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return job->limitTries() == 2 && held(); }));
        EXPECT_EQ(told.size(), 1);
    }
}
