// The queue over jobs of the fake rclone that run until they are stopped, on the manual clock.
#include "RcloneKit/Transfer/TransferQueue.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Core/RcloneSettings.h"
#include "support/FakeRclone.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/TempRcloneConfig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

using namespace RcloneKit;
using FerrowTest::JournalCapture;
using namespace Qt::StringLiterals;
using Kind = JobPlan::Kind;
using Case = TransferJob::State::Case;

namespace {

// The account is the part of the destination before the colon, so "gd" gives "gd:Backup" and the
// fixture's accountOf gets "gd" back. Plans with the same account and kind may have to take turns;
// tests about other rules use different accounts.
JobPlan plan(Kind kind, const QString& account = u"gd"_s)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = u"job"_s;
    p.source = u"/tmp/none/src"_s;
    p.destination = account + u":Backup"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    p.refresh = {};
    return p;
}

class Queue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each command hangs, so a started job keeps running until a test stops it and the running
        // counts stay put between two checks.
        fake.scenario(u"version v1.60.1\ncommand *\nhang\n"_s);
        fake.exportEnvironment();
        RcloneSettings settings = FerrowTest::FakeRclone::settings(config.configPath(), u"1.60.1"_s);
        queue = std::make_unique<TransferQueue>(TransferJob::Clocks{&clock.wall(), &clock});
        // The settings are captured by value, because the queue calls this long after SetUp has
        // returned.
        queue->serviceProvider = [settings] { return std::optional<RcloneService>(RcloneService(settings)); };
        queue->accountOf = [](const TransferJob& job) {
            return std::optional<QString>(job.plan().destination.section(u':', 0, 0));
        };
    }
    void TearDown() override
    {
        // Settle first, then drop the queue: a run still suspended would otherwise lose the queue
        // it belongs to.
        stopAndSettle();
        queue.reset();
    }

    // Stops every job and lets each run end.
    void stopAndSettle()
    {
        queue->stopAll();
        // Ten seconds of real time. The programs end in real time, and the manual clock stands
        // still while this loop waits.
        QDeadlineTimer deadline(10000);
        // A job reads stopped before its run has wound down; wait for the runs too, so none is
        // left suspended when the queue goes.
        while ((queue->runningCount() > 0 || queue->tasksPending() > 0) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // An ASSERT in a helper leaves only the helper. The calling test goes on, marked as
        // failed.
        ASSERT_EQ(queue->runningCount(), 0);
        ASSERT_EQ(queue->tasksPending(), 0);
    }

    // The states in the order the jobs were added, which lets a test compare the whole queue with
    // one list.
    QList<Case> states() const
    {
        QList<Case> out;
        for (const auto& job : queue->jobs())
            out.append(job->state().is);
        return out;
    }

    ManualClock clock;
    JournalCapture journal;
    FerrowTest::TempRcloneConfig config;
    FerrowTest::FakeRclone fake;
    // Declared last, so it would also be destroyed first, before the clock it was given.
    std::unique_ptr<TransferQueue> queue;
};

} // namespace

TEST_F(Queue, StartsWithinItsLimitAndALimitOfZeroStartsOne)
{
    struct Row {
        int limit;
        int started;
    };
    // Zero and negative limits count as 1, and a limit of 5 starts only the 3 jobs there are.
    // Three different accounts keep the turn rule out of it.
    for (const Row row : {Row{0, 1}, Row{-3, 1}, Row{1, 1}, Row{2, 2}, Row{5, 3}}) {
        queue->setMaxSimultaneous(row.limit);
        queue->add(
            {plan(Kind::download, u"a"_s), plan(Kind::download, u"b"_s), plan(Kind::download, u"c"_s)});
        EXPECT_EQ(queue->runningCount(), row.started) << row.limit;
        // Each row needs an empty queue, as jobs left over from the row before would change the
        // count of running ones.
        stopAndSettle();
        queue->clearFinished();
    }
    // Raising the limit waits for the next pump.
    queue->setMaxSimultaneous(1);
    queue->add({plan(Kind::download, u"a"_s), plan(Kind::download, u"b"_s)});
    queue->setMaxSimultaneous(2);
    EXPECT_EQ(queue->runningCount(), 1);
    queue->pump();
    EXPECT_EQ(queue->runningCount(), 2);
}

TEST_F(Queue, AHeldQueueRecordsAndSavesButStartsNothing)
{
    queue->setHeld(true);
    // The count so far is taken as a base, so the test doesn't depend on how many saves came
    // before.
    const int before = queue->runningJobs.saves();
    const auto jobs = queue->add({plan(Kind::upload, u"a"_s), plan(Kind::upload, u"b"_s)});
    EXPECT_EQ(jobs.size(), 2);
    EXPECT_EQ(states(), (QList<Case>{Case::queued, Case::queued}));
    EXPECT_EQ(journal.named(u"transfer.queued"_s).size(), 2u);
    EXPECT_GT(queue->runningJobs.saves(), before);
    EXPECT_EQ(queue->runningJobs.memory().size(), 2);
    // Letting go of the hold starts the jobs by itself; no pump is called here.
    queue->setHeld(false);
    EXPECT_EQ(states(), (QList<Case>{Case::running, Case::running}));
}

TEST_F(Queue, JobsOfOneKindOnOneAccountTakeTurns)
{
    queue->setMaxSimultaneous(4);
    // The second upload waits for the first on the same account, and later jobs overtake it. The
    // two deletes run side by side, so the turn rule doesn't bind them. That makes 4 running, just
    // what the limit allows.
    queue->add({plan(Kind::upload), plan(Kind::upload), plan(Kind::download), plan(Kind::delete_),
                plan(Kind::delete_)});
    // Two more pumps meet the same waiting upload again, to show that its wait is not journaled a
    // second time.
    queue->pump();
    queue->pump();
    EXPECT_EQ(states(),
              (QList<Case>{Case::running, Case::queued, Case::running, Case::running, Case::running}));
    const auto waits = journal.named(u"transfer.turn_wait"_s);
    ASSERT_EQ(waits.size(), 1u) << "a turn wait is journaled once";
    EXPECT_EQ(JournalCapture::field(waits[0], u"kind"_s)->text(), u"upload"_s);
    EXPECT_TRUE(queue->waitedTurn(*queue->jobs()[1]));
}

TEST_F(Queue, OneWakeUpForTheEarliestHoldNeverUnderAHundredthOfASecond)
{
    // Held while the hold times are set, because add would otherwise start the jobs at once.
    queue->setHeld(true);
    const auto jobs = queue->add(
        {plan(Kind::download, u"a"_s), plan(Kind::download, u"b"_s), plan(Kind::download, u"c"_s)});
    const auto t0 = clock.now();
    jobs[0]->setHoldUntil(t0 + std::chrono::minutes(5));
    jobs[1]->setHoldUntil(t0 + std::chrono::minutes(5));
    jobs[2]->setHoldUntil(t0 + std::chrono::minutes(5));
    queue->setHeld(false);
    EXPECT_EQ(queue->runningCount(), 0);
    EXPECT_EQ(queue->wakeAt(), t0 + std::chrono::minutes(5));
    // Three holds share one sleeper on the clock. After re-arming it is still one, so the earlier
    // sleep is replaced and not joined by another.
    EXPECT_EQ(clock.sleepers(), 1u);

    jobs[1]->setHoldUntil(t0 + std::chrono::minutes(2));
    queue->pump();
    EXPECT_EQ(queue->wakeAt(), t0 + std::chrono::minutes(2)) << "re-armed for the earlier hold";
    EXPECT_EQ(clock.sleepers(), 1u);

    // A hold of one microsecond is raised to the floor of 10 milliseconds, so the wake-up lies at
    // t0 + 0.01 s.
    jobs[2]->setHoldUntil(t0 + std::chrono::microseconds(1));
    queue->pump();
    EXPECT_EQ(queue->wakeAt(), t0 + seconds(0.01));

    // Moving the clock is enough: the wake-up pumps the queue, and the job whose hold has passed
    // starts.
    clock.advance(seconds(0.01));
    EXPECT_EQ(states(), (QList<Case>{Case::queued, Case::queued, Case::running}));
    // The clock now stands at 2 minutes and 10 milliseconds, past the second job's hold. The first
    // job still waits, so the next wake-up is at 5 minutes.
    clock.advance(std::chrono::minutes(2));
    EXPECT_EQ(states(), (QList<Case>{Case::queued, Case::running, Case::running}));
    EXPECT_EQ(queue->wakeAt(), t0 + std::chrono::minutes(5));
}

TEST_F(Queue, WithoutRcloneJobsWaitAndOneWarningSaysHowMany)
{
    // An empty optional is how the provider says that there is no rclone to run.
    queue->serviceProvider = [] { return std::optional<RcloneService>(); };
    queue->pump();
    EXPECT_TRUE(journal.named(u"transfer.no_rclone"_s).empty()) << "nothing queued, nothing said";
    queue->add({plan(Kind::download, u"a"_s), plan(Kind::download, u"b"_s), plan(Kind::download, u"c"_s)});
    const auto warnings = journal.named(u"transfer.no_rclone"_s);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(JournalCapture::field(warnings.back(), u"waiting"_s)->toInt(), 3);
    EXPECT_EQ(queue->runningCount(), 0);
}

TEST_F(Queue, FilesChangedPlacesUnderTheCountReached)
{
    RemoteLocation one, two;
    one.path = u"one"_s;
    two.path = u"two"_s;
    // Each call raises the count by one and files its places under the new count: "one" under 1,
    // "two" and "one" under 2. placesChanged(n) gives what was filed after n, so 0 yields three
    // places, with "one" in there twice.
    queue->noteChanged({one});
    queue->noteChanged({two, one});
    EXPECT_EQ(queue->finishedCount(), 2);
    EXPECT_EQ(queue->placesChanged(1).size(), 2);
    EXPECT_EQ(queue->placesChanged(0).size(), 3);
    EXPECT_TRUE(queue->placesChanged(2).isEmpty());
}

TEST_F(Queue, KeepsTheNewestFiftyFinishedJobs)
{
    queue->setHeld(true);
    QList<JobPlan> plans;
    for (int i = 0; i < 50; ++i)
        plans.append(plan(Kind::download, u"d%1"_s.arg(i)));
    const auto finished = queue->add(plans);
    // Stopped while queued, one a minute; the second finishes first.
    for (int i = 0; i < 50; ++i) {
        // A minute between stops gives each job its own finish time, so the order of finishing is
        // clear.
        clock.advance(std::chrono::minutes(1));
        // Swaps the first two stops: job 1 finishes before job 0. Trimming by the order of adding
        // would drop job 0, trimming by finish time drops job 1.
        finished[i == 0 ? 1 : (i == 1 ? 0 : i)]->stop();
    }
    // Added while the queue is held, so it is still waiting when the hold ends and then starts
    // first.
    const auto waiting = queue->add({plan(Kind::download, u"w"_s)});
    queue->setHeld(false);
    const auto running = queue->add({plan(Kind::download, u"r"_s)});
    ASSERT_EQ(queue->runningCount(), 2);
    clock.advance(std::chrono::minutes(1));
    running[0]->stop();
    QDeadlineTimer deadline(10000);
    // 50 finished and 2 active make 52. When the stopped run ends, 51 are finished, one is dropped
    // and the loop sees 51 in all.
    while (queue->jobs().size() == 52 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // 51 finished at the run's end: the earliest finish goes, active jobs stay.
    EXPECT_EQ(queue->jobs().size(), 51);
    EXPECT_FALSE(queue->jobs().contains(finished[1]));
    EXPECT_TRUE(queue->jobs().contains(finished[0]));
    EXPECT_TRUE(queue->jobs().contains(waiting[0]));
    EXPECT_EQ(queue->ordered().first(), waiting[0]) << "running first, then queued, then finished";
    EXPECT_EQ(queue->ordered()[1], running[0]) << "the latest finish first";
}

TEST_F(Queue, RoomTakenCountsRunningDownloadsOnThatDiskBeforeTheJob)
{
    // Every copy says it wrote 1 GB of 3 GB, then runs on.
    fake.scenario(u"version v1.60.1\ncommand copy\nstderr {\"level\":\"warning\",\"msg\":\"stats\",\"stats\":"
                  u"{\"bytes\":1000000000,\"totalBytes\":3000000000,\"transfers\":0,\"totalTransfers\":1,"
                  u"\"checks\":0,\"deletes\":0,\"errors\":0,\"elapsedTime\":0.5,\"speed\":0},"
                  u"\"time\":\"2025-03-05T09:07:00.000000+00:00\"}\nhang\n"_s);
    const DiskRoom::Disk disk{u"/media/disk"_s, u"Disk"_s, 100'000'000'000, 1'000'000'000'000};
    queue->readDisk = [disk](const QString&) { return std::optional<DiskRoom::Disk>(disk); };
    queue->setMaxSimultaneous(4);
    const auto jobs =
        queue->add({plan(Kind::download, u"a"_s), plan(Kind::upload, u"b"_s), plan(Kind::download, u"c"_s)});
    QDeadlineTimer deadline(10000);
    // The disk and the statistics arrive after add has returned, so both are awaited. The upload
    // isn't waited for, since it takes no room on the disk.
    const auto seen = [](const auto& job) { return job->diskVolume() && job->stats().totalBytes > 0; };
    while (!(seen(jobs[0]) && seen(jobs[2])) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(queue->runningCount(), 3);

    EXPECT_EQ(queue->roomTaken(disk), 4'000'000'000) << "two downloads with 2 GB each to go; no upload";
    // With a job given, only those added before it count: for the third job that is the first
    // download with its 2 GB, and for the first job nothing.
    EXPECT_EQ(queue->roomTaken(disk, jobs[2].get()), 2'000'000'000) << "only the jobs added before";
    EXPECT_EQ(queue->roomTaken(disk, jobs[0].get()), 0);
    DiskRoom::Disk other = disk;
    other.volume = u"/"_s;
    EXPECT_EQ(queue->roomTaken(other), 0) << "another disk";
    DiskRoom::Disk small = disk;
    // Only the free room differs from the first call, so the drop from 4 GB to 0 comes from it
    // alone.
    small.free = 3'000'000'000;
    EXPECT_EQ(queue->roomTaken(small), 0) << "a download that would not fit anyway adds nothing";
}
