// Holds of jobs in the queue that only the fake rclone can show: Google's daily upload limit, with
// and without a daily meter over its cap, up to the 25-hour give-up; and the runs that saw a lost
// connection but are not held because the disk filled or the sign-in expired.

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Core/RcloneSettings.h"
#include "RcloneKit/Transfer/QuotaMeter.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "support/FakeRclone.h"
#include "support/Fixtures.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/TempRcloneConfig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::JournalCapture;
using Kind = JobPlan::Kind;
using Case = TransferJob::State::Case;

namespace {

// Builds a job by hand, without the planner. The kind decides which side is the remote: an upload
// goes to gd:, a download comes from it.
JobPlan plan(Kind kind)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = u"job"_s;
    p.source = kind == Kind::upload ? u"/tmp/none/src"_s : u"gd:Photos"_s;
    p.destination = kind == Kind::upload ? u"gd:Backup"_s : u"/tmp/none/dst"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    return p;
}

constexpr qint64 GB = 1'000'000'000;
// The meter keeps its readings per account, so the bytes are added and read under this same key.
const QString kAccount = u"account:me@example.com"_s;

// Plays scripted rclone output through a real queue. The clock moves only by hand, and the disk
// can be made to fill up between two reads.
class Holds : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.exportEnvironment();
        RcloneSettings settings = FerrowTest::FakeRclone::settings(config.configPath(), u"1.60.1"_s);
        // Both clocks come from the one manual clock, so an advance also moves the wall time that
        // the daily meter is read at.
        queue = std::make_unique<TransferQueue>(TransferJob::Clocks{&clock.wall(), &clock});
        // The settings are local to SetUp, so the lambda keeps its own copy.
        queue->serviceProvider = [settings] { return std::optional<RcloneService>(RcloneService(settings)); };
        queue->onLimitHold = [this](const TransferJob&) { ++limitHolds; };
        // Each read raises the counter, which is how a disk can be roomy at the start of a job and
        // full later in it.
        queue->readDisk = [this](const QString&) { return std::optional<DiskRoom::Disk>(disk(m_reads++)); };
    }
    void TearDown() override
    {
        queue->stopAll();
        settle();
        queue.reset();
    }

    // Lets every run end.
    void settle()
    {
        // Twenty seconds of real time, not of the manual clock. Events are processed by hand
        // because no event loop runs in the test.
        QDeadlineTimer deadline(20'000);
        while (queue->runningCount() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A fatal failure in a helper leaves only the helper; the test that called it goes on to
        // its next line.
        ASSERT_EQ(queue->runningCount(), 0);
    }

    // The disk a download reads: roomy first, then as full as `fullAfter` says.
    DiskRoom::Disk disk(int read) const
    {
        // Reads count from 0: with fullAfter at 1, read 0 finds 900 GB free and read 1 finds none.
        // Without a value the disk never fills.
        const bool full = fullAfter && read >= *fullAfter;
        return {u"/"_s, u"test disk"_s, full ? 0 : 900'000'000'000, 1'000'000'000'000};
    }

    qint64 waitOf(const JournalEvent& hold) const
    {
        return JournalCapture::field(hold, u"wait_s"_s)->toInt();
    }

    ManualClock clock;
    JournalCapture journal;
    FerrowTest::TempRcloneConfig config;
    FerrowTest::FakeRclone fake;
    std::unique_ptr<TransferQueue> queue;
    int limitHolds = 0;
    std::optional<int> fullAfter;
    int m_reads = 0;
};

} // namespace

TEST_F(Holds, TheDailyLimitHoldsFifteenThirtyThenSixtyMinutesAndGivesUpAfterTwentyFiveHours)
{
    fake.scenario(FerrowTest::Fixtures::text(u"rclone-log/imitated/drive-upload-limit.scenario"_s));
    const auto job = queue->add({plan(Kind::upload)}).value(0);
    const auto t0 = clock.now();
    std::chrono::nanoseconds waited{0};
    // Each round lets a run hit the limit, checks the hold and moves the clock to its end, which
    // starts the next run. The last wait repeats the hour, showing that the waits stop growing
    // there.
    for (const auto wait : {15min, 30min, 60min, 60min}) {
        settle();
        ASSERT_EQ(job->state().is, Case::queued) << job->state().text.toStdString();
        EXPECT_EQ(job->holdReason(), TransferJob::Hold::dailyLimit);
        EXPECT_EQ(job->holdUntil(), clock.now() + wait);
        EXPECT_EQ(queue->wakeAt(), job->holdUntil()) << "the queue wakes for it";
        EXPECT_EQ(job->limitSince(), t0) << "every hold counts from the first hit";
        waited += wait;
        clock.advance(wait);
    }
    // The last advance of the loop started a fifth run, whose hold is checked through the journal:
    // four rounds, five holds.
    settle();
    const auto holds = journal.named(u"transfer.limit_hold"_s);
    ASSERT_EQ(holds.size(), 5);
    EXPECT_EQ(JournalCapture::keys(holds[0]),
              (QStringList{u"id"_s, u"tries"_s, u"wait_s"_s, u"since_s"_s, u"sent_before"_s}));
    EXPECT_EQ(waitOf(holds[0]), 900);
    EXPECT_EQ(waitOf(holds[1]), 1800);
    EXPECT_EQ(JournalCapture::field(holds[4], u"tries"_s)->toInt(), 5);
    // 15 + 30 + 60 + 60 minutes lie between the first hit and the fifth.
    EXPECT_EQ(JournalCapture::field(holds[4], u"since_s"_s)->toInt(), 165 * 60);
    EXPECT_EQ(limitHolds, 5);
    EXPECT_TRUE(journal.named(u"transfer.end"_s).isEmpty()) << "a hold is no end";

    // The try that comes 25 hours after the first hit gives up.
    clock.advance(t0 + 25h - clock.now());
    settle();
    EXPECT_EQ(job->state(), TransferJob::State::failed(LimitWait::gaveUp()));
    const auto end = journal.named(u"transfer.end"_s);
    ASSERT_EQ(end.size(), 1);
    EXPECT_EQ(JournalCapture::field(end[0], u"exit"_s)->toInt(), 7);
    // The journal's only end event gives the same sentence as the job's state.
    EXPECT_EQ(JournalCapture::field(end[0], u"reason"_s)->text(), LimitWait::gaveUp());
}

TEST_F(Holds, TheFirstDailyLimitHoldRunsUntilTheMeterIsBackUnderItsCap)
{
    fake.scenario(FerrowTest::Fixtures::text(u"rclone-log/imitated/drive-upload-limit.scenario"_s));
    // 400 GB twenty hours ago and 400 GB an hour ago: over a 750 GB cap until the older minute falls
    // out of the window, a little over four hours from now.
    auto store = std::make_shared<QuotaStore>();
    const QDateTime wall = clock.wall().now();
    QuotaMeter meter(store, wall);
    meter.add(400 * GB, kAccount, wall.addSecs(-20 * 3600));
    meter.add(400 * GB, kAccount, wall.addSecs(-3600));
    // Worked out before the job runs, to have the moment that the hold must end at.
    const std::optional<QDateTime> backUnder = meter.ledger().reading(kAccount, 750 * GB, wall).backUnderAt;
    ASSERT_TRUE(backUnder.has_value());
    // Ties the meter to the queue's choice of the next try. The meter answers in wall time while
    // holds are instants of the steady clock, so the distance from now is added to the instant
    // given. When the reading is under the cap, no moment is passed on and the usual waits apply.
    queue->nextTry = [&](const TransferJob&, int tries, TransferQueue::Instant since,
                         TransferQueue::Instant at) {
        const auto reading = meter.ledger().reading(kAccount, 750 * GB, clock.wall().now());
        std::optional<TransferQueue::Instant> under;
        if (reading.backUnderAt)
            under = at + std::chrono::milliseconds(clock.wall().now().msecsTo(*reading.backUnderAt));
        return LimitWait::next(tries, since, at, under);
    };
    const auto job = queue->add({plan(Kind::upload)}).value(0);
    settle();
    const auto t0 = clock.now();
    ASSERT_EQ(job->holdReason(), TransferJob::Hold::dailyLimit);
    EXPECT_EQ(job->holdUntil(), t0 + std::chrono::milliseconds(wall.msecsTo(*backUnder)));
    // The older upload is twenty hours old and leaves the 24-hour window four hours from now, so
    // the hold is far longer than the usual first 15 minutes.
    EXPECT_GT(*job->holdUntil() - t0, 4h);

    // Back under by then, the next hold waits its 30 minutes.
    clock.advance(*job->holdUntil() - t0);
    settle();
    EXPECT_EQ(job->holdUntil(), clock.now() + 30min);
}

// Both rows begin with the same refused connection, which alone would be a reason to hold; the
// second cause has to win and fail the job at once.
TEST_F(Holds, ALostConnectionIsNotHeldWhenTheSignInExpiredOrTheDiskFilled)
{
    const QString offline =
        uR"({"level":"error","msg":"Failed to copy: dial tcp 127.0.0.1:22: connect: connection refused","time":"2025-03-05T09:07:01.0+00:00"})"_s;
    const QString expired =
        uR"({"level":"error","msg":"couldn't fetch token: invalid_grant: maybe token expired? - try config reconnect gd:","time":"2025-03-05T09:07:01.0+00:00"})"_s;
    const QString stats =
        uR"({"level":"info","msg":"stats","stats":{"bytes":10,"totalBytes":900000000000,"transfers":0,"totalTransfers":1,"checks":0,"totalChecks":0,"deletes":0,"errors":1,"elapsedTime":1,"speed":1,"transferring":[]},"time":"2025-03-05T09:07:01.0+00:00"})"_s;
    struct Row {
        const char* name;
        QString scenario;
        // The read from which the disk is full, or no value for a disk that stays roomy.
        std::optional<int> fullAfter;
        QString sentence;
    };
    // The first run exits by itself with an error. The second hangs after its stats line, so it
    // ends only because the queue finds the disk full and stops it.
    const Row rows[] = {
        {"sign-in expired",
         u"version v1.60.1\ncommand *\nstderr "_s + offline + u"\nstderr "_s + expired + u"\nexit 1\n"_s,
         std::nullopt, RcloneCause::signInExpired(u"gd"_s).sentence()},
        {"disk filled",
         u"version v1.60.1\ncommand *\nstderr "_s + offline + u"\nstdout "_s + stats + u"\nhang\n"_s,
         1,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.scenario(row.scenario);
        // Set before the job is added, because its first disk read must be number 0 in each row.
        fullAfter = row.fullAfter;
        m_reads = 0;
        const auto job = queue->add({plan(Kind::download)}).value(0);
        settle();
        EXPECT_EQ(job->state().is, Case::failed);
        // Shows that the offline line was noticed, so the missing hold comes from the other cause
        // and not from an overlooked loss.
        EXPECT_TRUE(job->sawConnectionLoss());
        // The sentence about missing room is built from the job's own figures, so the table can't
        // hold it; noRoom() is read for the disk row alone.
        if (row.fullAfter)
            EXPECT_EQ(job->state().text, TransferJob::stoppedNoRoom(*job->noRoom()));
        else
            EXPECT_EQ(job->state().text, row.sentence);
    }
    // The journal isn't cleared between the rows, so this one check covers both jobs.
    EXPECT_TRUE(journal.named(u"transfer.net_hold"_s).isEmpty());
}
