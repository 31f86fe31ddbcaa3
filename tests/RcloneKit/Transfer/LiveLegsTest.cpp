// A long upload in legs with the application's own tuner, on the fake where the service's answers
// can be scripted: a first leg that was asked to slow down steps down and settles, and the upload
// learns its record from the held leg when it ends.
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Tuning/LiveRulesTuner.h"
#include "support/FakeRclone.h"
#include "support/JobStatePrinter.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/TempRcloneConfig.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::JournalCapture;
using State = TransferJob::State;

namespace {

// rclone's statistics every half second up to `until`, 1 MB a second from the first.
QString legLines(double until, const QString& failureAt4s = {})
{
    QString out;
    // Steps of 0.5 are exact in binary, so the line at until is included and t == 4 is hit; a step
    // such as 0.1 could miss both. legLines(6.5) gives 13 lines and ends at 6.5 MB.
    for (double t = 0.5; t <= until; t += 0.5) {
        out +=
            uR"(stdout {"level":"info","msg":"stats","stats":{"bytes":%1,"totalBytes":100000000,"transfers":0,"totalTransfers":100,"checks":0,"totalChecks":0,"deletes":0,"errors":0,"elapsedTime":%2,"speed":1000000,"transferring":[]},"time":"2026-12-19T12:00:00.0+00:00"})"_s
                .arg(static_cast<qint64>(t * 1'000'000))
                .arg(t) +
            u'\n';
        // The failure follows the statistics of the same instant. Its text goes into the JSON as
        // it is, so it must hold no quotes or backslashes that would need escaping.
        if (t == 4 && !failureAt4s.isEmpty())
            out += uR"(stdout {"level":"error","msg":"%1","time":"2026-12-19T12:00:00.0+00:00"})"_s.arg(
                       failureAt4s) +
                   u'\n';
    }
    return out;
}

} // namespace

TEST(LiveLegs, AFirstLegAskedToSlowDownStepsDownAndTheHeldLegTeachesTheRecord)
{
    FerrowTest::FakeRclone fake;
    fake.exportEnvironment();
    FerrowTest::TempRcloneConfig config;
    // Two answers, told apart by the command line: the leg run with --max-duration meets a 429 at
    // 4 s and exits with 10, rclone's code for a duration limit reached, and the other leg ends
    // with 0.
    fake.scenario(u"version v1.75.2\ncommand --max-duration\n"_s +
                  legLines(6.5, u"Failed to copy: HTTP error 429 (429 Too Many Requests)"_s) +
                  u"exit 10\ncommand *\n"_s + legLines(6) + u"exit 0\n"_s);
    ManualClock clock;
    JournalCapture journal;
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = JobPlan::Kind::upload;
    p.title = u"job"_s;
    p.source = u"/tmp/none/src"_s;
    p.destination = u"remote:Backup"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    // The job is handed pointers into clock, so clock is declared first and outlives it.
    TransferJob job(p, TransferJob::Clocks{&clock.wall(), &clock});
    QList<SpeedRecord> written;
    LiveSetup live;
    live.backend = TuneBackend::other;
    live.open = true;
    live.limits.firstSeconds = 6;
    live.limits.probeSeconds = 5;
    live.limits.windowSeconds = 3;
    live.limits.movingBefore = 1;
    // The held leg is measured from second 1 to second 4, the secs of 3 checked below. At 1 MB a
    // second that is 3 MB in 3 s, or 8 Mbps.
    live.limits.holdWindowStart = 1;
    live.limits.holdWindowEnd = 4;
    live.write = [&](const SpeedRecord& r) { written.append(r); };
    live.tuner = std::make_shared<LiveRulesTuner>();
    job.live = live;
    SpeedPlan plan;
    plan.filesAtOnce = 4;
    plan.source = SpeedPlan::Source::rule;
    // Tuner, limits and starting plan are all set before begin(), so the first leg runs with 4
    // files at once.
    job.speed = plan;
    job.begin();
    FerrowTest::runTask(
        job.run(RcloneService(FerrowTest::FakeRclone::settings(config.configPath(), u"1.75.2"_s))));

    EXPECT_EQ(job.state(), State::done());
    EXPECT_EQ(job.legCount(), 2);
    EXPECT_EQ(job.course().held, 2) << "one rung down the ladder of any other kind";
    EXPECT_TRUE(job.course().down);
    const auto legs = journal.named(u"transfer.leg"_s);
    // ASSERT and not EXPECT, since the lines below index both entries and would read past the end
    // of a shorter list.
    ASSERT_EQ(legs.size(), 2);
    EXPECT_TRUE(JournalCapture::field(legs[0], u"too_many"_s)->toBool());
    EXPECT_EQ(JournalCapture::field(legs[0], u"void"_s)->text(), u"no"_s);
    EXPECT_EQ(JournalCapture::field(legs[0], u"mbps"_s)->toInt(), 8);
    EXPECT_EQ(JournalCapture::field(legs[1], u"why"_s)->text(), u"down"_s);
    EXPECT_EQ(JournalCapture::field(legs[1], u"files_at_once"_s)->toInt(), 2);
    EXPECT_FALSE(JournalCapture::field(legs[1], u"limited"_s)->toBool());
    EXPECT_EQ(JournalCapture::field(legs[1], u"secs"_s)->toInt(), 3)
        << "the held leg's window after its first byte";
    const auto speeds = journal.named(u"transfer.speed"_s);
    ASSERT_EQ(speeds.size(), 2);
    EXPECT_EQ(JournalCapture::field(speeds[1], u"why"_s)->text(), u"too_many"_s);
    EXPECT_EQ(JournalCapture::field(speeds[1], u"at_once"_s)->toInt(), 2);

    // Written once, when the upload ended, from the held leg at the number it settled on.
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].filesAtOnce, 2);
    EXPECT_EQ(written[0].mbps, 8);
    // The stop reason comes from the 429 of the first leg, while number and speed come from the
    // held leg, which saw no limit.
    EXPECT_EQ(written[0].stop, u"rateLimited"_s);
    EXPECT_EQ(written[0].learned, true);
    // Exact equality works because the job takes its wall time from the manual clock.
    EXPECT_EQ(written[0].testedAt, clock.wall().now());
    EXPECT_EQ(journal.named(u"transfer.speed_learned"_s).size(), 1);
}
