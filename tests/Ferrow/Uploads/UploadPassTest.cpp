// What a pass makes of its jobs, as a table of job figures, and a pass over the real queue with the
// fake rclone for the stops that no real copy holds still for.
#include "Ferrow/Uploads/UploadPass.h"
#include "Ferrow/Uploads/UploadRestore.h"
#include "Ferrow/Uploads/UploadRunner.h"
#include "Ferrow/Uploads/UploadTaskStore.h"

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneFeatures.h"
#include "support/FakeRclone.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"
#include "support/UploadTestHost.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using Ferrow::UploadRunner;
using Ferrow::UploadTask;
using Ferrow::UploadTaskCenter;
using Ferrow::UploadPass::JobFigures;
using FerrowTest::spinUntil;
using Case = UploadTask::State::Case;
using JobState = TransferJob::State;

namespace {

// The problem lines, copied names, report prefix and earlier totals stay at their defaults, so a
// test that needs them sets the fields on the returned value.
JobFigures job(JobState state, qint64 transfers, qint64 checks = 0, qint64 bytes = 0)
{
    JobFigures f;
    f.state = std::move(state);
    f.transfers = transfers;
    f.checks = checks;
    f.bytes = bytes;
    return f;
}

// Path and modification time are fixed, so the size alone decides whether two snapshots compare
// equal: snapshot(100) against snapshot(200) stands for a file that changed during the pass.
FolderSnapshot snapshot(qint64 size)
{
    FolderSnapshot s;
    s.files.insert(u"/home/u/Shoot/a.mov"_s, {size, 1700000000.5});
    return s;
}

} // namespace

// Each row runs one sumUp call and compares the whole outcome, including what the call leaves in
// the delivered snapshot, which is both read and written. Names of copied files and the again flag
// are checked separately after the table.
TEST(PassSum, JobsEndStatesDecideWhetherThePassFailedOrLeftFilesBehind)
{
    // A resumed job whose last run compared 3 files and sent none. The row expects 5 transfers and
    // 5000 bytes, the earlier figures alone: the 900 bytes of this run are not added, which would
    // have made 5900.
    JobFigures resumed = job(JobState::done(), 0, 3, 900);
    resumed.earlierTransfers = 5;
    resumed.earlierBytes = 5000;
    JobFigures withLines = job(JobState::done(), 2, 0, 200);
    withLines.problems = {u"low level retry 1/10"_s};
    // The same sentence sits in the failed state and in the problem lines. The row expects it
    // once, so the state's sentence must not be appended when the lines already hold it.
    JobFigures sentThenFailed = job(JobState::failed(u"Permission denied"_s), 2, 0, 200);
    sentThenFailed.problems = {u"Permission denied"_s};
    JobFigures prefixed = job(JobState::done(), 1, 0, 10);
    prefixed.reportPrefix = u"Photos"_s;
    prefixed.copied = {u"a/b.jpg"_s};
    JobFigures bare = job(JobState::done(), 1, 0, 10);
    bare.copied = {u"c.jpg"_s};

    struct Row {
        const char* name;
        QList<JobFigures> jobs;
        // The after-snapshot differs from the one before.
        bool changed;
        // The last clean pass left the items as they are now.
        bool deliveredBefore;
        // In these rows a pass counts as failed when a job was stopped, or when a job failed
        // having neither sent nor compared a file while the folder stayed the same. A failure
        // after 2 transfers, after 12 checks or beside a changed file leaves this false.
        bool failed;
        // Set in the rows where a job failed, with one exception: a check that compared 12 files
        // over items already delivered and unchanged. A stopped pass is failed but not incomplete,
        // so the two flags have to be read separately.
        bool incomplete;
        qint64 transferred;
        qint64 bytes;
        QStringList problems;
        // Whether a delivered snapshot exists after the call. A finished or warned pass stores
        // one, a failed or stopped pass creates none, and the two failed checks keep the one they
        // were given.
        bool deliveredAfter;
    };
    // Figures add up across jobs: the first row has 3 and 1 transfers with 300 and 5 bytes, giving
    // 4 and 305. Values are positional, so a field added to Row in the middle shifts the meaning
    // of the ones after it.
    const Row rows[] = {
        {"every job done",
         {job(JobState::done(), 3, 0, 300), job(JobState::done(), 1, 0, 5)},
         false,
         false,
         false,
         false,
         4,
         305,
         {},
         true},
        {"done with problem lines",
         {withLines},
         false,
         false,
         false,
         false,
         2,
         200,
         {u"low level retry 1/10"_s},
         true},
        {"a warning adds its sentence",
         {job(JobState::warning(u"3 files were left out"_s), 1, 0, 9)},
         false,
         false,
         false,
         false,
         1,
         9,
         {u"3 files were left out"_s},
         true},
        {"stopped",
         {job(JobState::done(), 1, 0, 10), job(JobState::stopped(), 0)},
         false,
         false,
         true,
         false,
         1,
         10,
         {u"Stopped."_s},
         false},
        {"failed after sending, its sentence once",
         {sentThenFailed},
         false,
         false,
         false,
         true,
         2,
         200,
         {u"Permission denied"_s},
         false},
        {"failed at once over unchanged folders",
         {job(JobState::failed(u"Forbidden"_s), 0)},
         false,
         false,
         true,
         true,
         0,
         0,
         {u"Forbidden"_s},
         false},
        {"failed at once while a file changed",
         {job(JobState::failed(u"Forbidden"_s), 0)},
         true,
         false,
         false,
         true,
         0,
         0,
         {u"Forbidden"_s},
         false},
        {"a check that compared files and then failed, nothing changed since",
         {job(JobState::failed(u"Timed out"_s), 0, 12)},
         false,
         true,
         false,
         false,
         0,
         0,
         {u"Timed out"_s},
         true},
        {"a check that compared nothing and failed",
         {job(JobState::failed(u"Timed out"_s), 0, 0)},
         false,
         true,
         true,
         true,
         0,
         0,
         {u"Timed out"_s},
         true},
        {"resumed with earlier figures, the last run sending nothing",
         {resumed},
         false,
         false,
         false,
         false,
         5,
         5000,
         {},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FolderSnapshot before = snapshot(100);
        const FolderSnapshot after = snapshot(row.changed ? 200 : 100);
        std::optional<FolderSnapshot> delivered;
        // Seeding with the before-snapshot means the last clean pass saw this same folder. Without
        // it, the failed check with 12 comparisons would have no earlier delivery to rest on.
        if (row.deliveredBefore)
            delivered = before;
        const PassResult result = Ferrow::UploadPass::sumUp(row.jobs, before, after, false, delivered);
        EXPECT_EQ(result.failed, row.failed);
        EXPECT_EQ(result.incomplete, row.incomplete);
        EXPECT_EQ(result.transferred, row.transferred);
        EXPECT_EQ(result.bytes, row.bytes);
        EXPECT_EQ(result.problems, row.problems);
        EXPECT_EQ(result.changedWhileRunning, row.changed);
        // Stays 1 even for the rows with two jobs or several transfers, because the snapshot holds
        // one file. The expected number comes from the folder, not from the job figures.
        EXPECT_EQ(result.expected, 1);
        EXPECT_EQ(delivered.has_value(), row.deliveredAfter);
        if (row.deliveredAfter) {
            // Having a value is not enough: it must match the folder as it stood after the pass,
            // since a later pass compares against it.
            EXPECT_EQ(*delivered, after);
        }
    }

    std::optional<FolderSnapshot> none;
    // The prefix is joined with a slash, so "Photos" and "a/b.jpg" give "Photos/a/b.jpg", while a
    // job without a prefix keeps "c.jpg" with no leading slash. The order of the jobs is kept.
    const PassResult named =
        Ferrow::UploadPass::sumUp({prefixed, bare}, snapshot(1), snapshot(1), true, none);
    EXPECT_EQ(named.copied, (QStringList{u"Photos/a/b.jpg"_s, u"c.jpg"_s}));
    EXPECT_TRUE(named.again);
}

namespace {

// A task of two folders whose copies the fake rclone holds until they are stopped; one job runs, the
// other waits its turn.
class HeldPass : public ::testing::Test {
protected:
    // Builds the chain from the fake program up to the runner: environment, settings, queue, host,
    // center, runner. The queue and the service share one set of settings, so both reach the fake
    // program and the temporary configuration.
    void SetUp() override
    {
        fake.scenario(u"version v1.60.1\ncommand *\nhang\n"_s);
        const QProcessEnvironment env = fake.environment(QProcessEnvironment());
        // The fake program reads its instructions from the environment, and child processes
        // inherit this one, so the variables have to be in place before the first job starts.
        for (const QString& key : env.keys())
            qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
        RcloneSettings settings;
        settings.executable = FerrowTest::FakeRclone::program();
        settings.configPath = config.configPath();
        settings.features = RcloneFeatures::of(u"1.60.1"_s);
        // Both clocks of the jobs come from the manual clock, so time that the queue measures
        // moves when a test advances it and not while spinUntil waits.
        queue = std::make_unique<TransferQueue>(TransferJob::Clocks{&clock.wall(), &clock});
        // The settings are captured by value because the queue calls this long after SetUp's local
        // variable is gone.
        queue->serviceProvider = [settings] { return std::optional<RcloneService>(RcloneService(settings)); };
        // With two folders to copy, a limit of one gives every test a running job and a waiting
        // job at the same moment.
        queue->setMaxSimultaneous(1);
        host.rclone = RcloneService(settings);
        host.queue = queue.get();
        center.setHost(&host);
        runner = UploadRunner::install(center, clock);
        // Answers with the temporary configuration's path directly, so this step starts no
        // program, which under the fixture's scenario would hang.
        runner->steps.configPath = [this](RcloneService, CancelToken) -> QCoro::Task<QString> {
            co_return config.configPath();
        };
        for (const QString& name : {u"Day 1"_s, u"Day 2"_s}) {
            ASSERT_TRUE(QDir(dir.path()).mkpath(name));
            QFile file(dir.filePath(name + u"/clip.mov"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The six bytes written here match the size of 6 that a later scenario reports for
            // clip.mov. The file is flushed and closed when it leaves scope at the end of the
            // loop's turn.
            file.write("frames");
        }
    }
    // The order matters. The held copies do not end by themselves, so they are stopped and waited
    // for first; then the center lets go of the host, which holds a raw pointer to the queue; the
    // queue is destroyed last.
    void TearDown() override
    {
        center.drain();
        queue->stopAll();
        spinUntil([&] { return queue->runningCount() == 0 && queue->tasksPending() == 0; });
        center.setHost(nullptr);
        queue.reset();
    }

    // Returns with one copy held and the other still waiting, the state the tests act on. The
    // checks are EXPECT because ASSERT macros need a function that returns void.
    UploadTask* start()
    {
        UploadSpec spec;
        spec.name = u"Days"_s;
        spec.items = {LocalItem(dir.filePath(u"Day 1"_s), true), LocalItem(dir.filePath(u"Day 2"_s), true)};
        spec.destination = RemoteLocation(u"mem"_s, u"Backup"_s);
        // The pass can then begin without a wait for the folders to settle, which would need the
        // manual clock to move.
        spec.options.waitUntilQuiet = false;
        UploadTask* task = center.schedule(spec, std::nullopt);
        EXPECT_TRUE(spinUntil([&] { return queue->runningCount() == 1; }));
        EXPECT_EQ(task->jobs().size(), 2);
        return task;
    }

    // Members are destroyed in reverse order, so the clock, declared first, outlives the queue,
    // center and runner that were built on it.
    ManualClock clock;
    FerrowTest::JournalCapture journal;
    FerrowTest::TempRcloneConfig config;
    FerrowTest::FakeRclone fake;
    QTemporaryDir dir;
    std::unique_ptr<TransferQueue> queue;
    FerrowTest::UploadTestHost host;
    UploadTaskCenter center{clock.wall()};
    std::shared_ptr<UploadRunner> runner;
};

} // namespace

TEST_F(HeldPass, ACancelStopsEveryJobOfThePassAndRecordsNoPass)
{
    UploadTask* task = start();
    // The list is copied before the cancel because the task's own list is empty once it has ended,
    // and the jobs' final states are still needed.
    const QList<TransferQueue::Job> jobs = task->jobs();
    center.cancel(*task);
    ASSERT_TRUE(spinUntil([&] { return task->state().isEnded(); }));
    EXPECT_EQ(task->state().is, Case::cancelled);
    // Covers the waiting job too: it must end as stopped although its copy had not begun.
    for (const TransferQueue::Job& job : jobs)
        EXPECT_EQ(job->state().is, JobState::Case::stopped);
    EXPECT_TRUE(task->jobs().isEmpty());
    EXPECT_TRUE(task->summary().passes.isEmpty());
    EXPECT_TRUE(journal.named(u"upload.pass"_s).isEmpty());
}

// The same stopped jobs as after a cancel, but the stop comes from the queue and not the center,
// so the task ends as failed and its one pass is recorded and journaled.
TEST_F(HeldPass, StopAllFailsThePassAndEndsTheTaskFailedWithoutAnotherPass)
{
    UploadTask* task = start();
    queue->stopAll();
    ASSERT_TRUE(spinUntil([&] { return task->state().isEnded(); }));
    EXPECT_EQ(task->state(), UploadTask::State::failed(u"Stopped."_s));
    ASSERT_EQ(task->summary().passes.size(), 1) << "no check pass follows a stopped one";
    const PassResult& only = task->summary().passes.first();
    EXPECT_TRUE(only.failed);
    // One sentence for each of the two jobs. Repeats are dropped between a job's state and its own
    // lines, not between jobs.
    EXPECT_EQ(only.problems, (QStringList{u"Stopped."_s, u"Stopped."_s}));
    EXPECT_FALSE(task->isVerified());
    const QList<JournalEvent> events = journal.named(u"upload.pass"_s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.first().level, JournalLevel::error);
    // Pins the names and the order of the journal fields, so adding, renaming or moving one has to
    // be reflected here.
    EXPECT_EQ(FerrowTest::JournalCapture::keys(events.first()),
              (QStringList{u"id"_s, u"number"_s, u"expected"_s, u"transferred"_s, u"already_there"_s,
                           u"bytes"_s, u"errors"_s, u"incomplete"_s, u"failed"_s, u"problems"_s,
                           u"changed_while_running"_s, u"again"_s}));
}

TEST_F(HeldPass, ARunningPassKeepsItsPlanIdsAndAStoppedOneTheFilesItsJobsBeganAndNeverLanded)
{
    // The running copy reports a file under way, then holds still; the stopped copy finds nothing of
    // it on the remote.
    fake.scenario(
        u"version v1.60.1\ncommand lsjson\nstdout []\ncommand *\nstderr "
        u"{\"level\":\"info\",\"msg\":\"stats\",\"stats\":{\"bytes\":3,"
        "\"totalBytes\":6,\"transfers\":0,\"totalTransfers\":1,\"checks\":0,\"totalChecks\":0,\"deletes\":0,"
        "\"errors\":0,\"elapsedTime\":1,\"speed\":1,\"transferring\":[{\"name\":\"clip.mov\",\"bytes\":3,"
        "\"size\":6}]},\"time\":\"2025-03-05T09:07:01.0+00:00\"}\nhang\n"_s);
    QList<QList<QUuid>> stored;
    // Hooked in before start() so that the save made when the pass begins is seen. Each save
    // overwrites the last, which suits a single task.
    center.save = [&](const QList<UploadTask*>& tasks) {
        for (const UploadTask* t : tasks)
            stored = t->passPlans;
    };
    UploadTask* task = start();
    const QList<TransferQueue::Job> jobs = task->jobs();
    ASSERT_EQ(jobs.size(), 2);
    // One inner list per pass, with the plan ids in job order: a single pass of two jobs gives one
    // list of two ids.
    const QList<QUuid> ids{jobs[0]->plan().id, jobs[1]->plan().id};
    EXPECT_EQ(task->passPlans, QList<QList<QUuid>>{ids});
    EXPECT_EQ(stored, QList<QList<QUuid>>{ids}) << "kept in the store while the copies run";
    const auto running =
        std::ranges::find_if(jobs, [](const auto& j) { return j->state().is == JobState::Case::running; });
    ASSERT_NE(running, jobs.end());
    // The stats line arrives some time after the job counts as running. Stopping before it was
    // read would leave no file under way, and nothing for halfBegun to hold.
    ASSERT_TRUE(spinUntil([&] { return !(*running)->ownHalfNames().isEmpty(); }));

    queue->stopAll();
    ASSERT_TRUE(spinUntil([&] { return task->state().isEnded(); }));
    EXPECT_TRUE(task->passPlans.isEmpty()) << "a pass that ended here leaves nothing to clear";
    EXPECT_TRUE(stored.isEmpty());
    ASSERT_EQ(task->halfBegun.size(), 1) << "the job that waited its turn began nothing";
    const HalfWritten::LeftByName begun =
        task->halfBegun.value(Ferrow::UploadPass::planKey((*running)->plan()));
    EXPECT_EQ(begun.keys(), QStringList{u"clip.mov"_s});
    // The start of the job is the recorded time, which marks from when a partial clip.mov could be
    // this job's own.
    EXPECT_EQ(begun.value(u"clip.mov"_s).since, (*running)->startedAt());
    // The queue's save of the files under way waits on the clock.
    clock.advance(std::chrono::seconds(5));
}

// A copy of many small files that land in one burst: what the pass has sent is kept once the
// center's second has passed, not once a file, and the store on disk then holds all of it, so a kill
// loses no more than the last second's figures. The stop's end of the jobs keeps the last ones at
// once.
TEST_F(HeldPass, WhatAPassSentIsKeptAtMostOnceASecondNotOnceAFile)
{
    constexpr int kLanded = 300;
    QString scenario = u"version v1.60.1\ncommand lsjson\nstdout []\ncommand *\n"_s;
    // Each line names a different file, f0.dat to f299.dat, so the ledger can reach 300 landed
    // files before the copy hangs.
    for (int i = 0; i < kLanded; ++i)
        scenario += u"stderr {\"level\":\"info\",\"msg\":\"Copied (new)\",\"object\":\"f%1.dat\"}\n"_s.arg(i);
    fake.scenario(scenario + u"hang\n"_s);
    // Puts the center's one-second wait on the manual clock. Without it the burst could span a
    // real second and the number of saves would depend on the machine's speed.
    center.setClock(clock);
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    const auto store =
        std::make_shared<Ferrow::UploadTaskStore>(state.filePath(u"uploads.json"_s), clock.wall());
    const UploadTaskCenter::Save keep = Ferrow::UploadRestore::saver(store);
    const UploadTaskCenter::Save keepSoon = Ferrow::UploadRestore::saver(store, true);
    // The saves that carried a pass's figures, by how many files they said had arrived.
    QList<qint64> figures;
    // Wraps a save so that it notes the figures and then still writes. Saves made while the task
    // has no pass figures add nothing, so the list counts the ones that matter here.
    const auto counting = [&figures](const UploadTaskCenter::Save& save) {
        return [&figures, save](const QList<UploadTask*>& tasks) {
            for (const UploadTask* t : tasks)
                if (t->passSoFar)
                    figures.append(t->passSoFar->transferred);
            save(tasks);
        };
    };
    center.save = counting(keep);
    center.saveSoon = counting(keepSoon);
    // The fixture's end saves no more into this test's figures.
    const auto unhook = qScopeGuard([this] {
        center.save = [](const QList<UploadTask*>&) {};
        center.saveSoon = {};
    });
    // Flushes pending writes, then reads through a second store over the same file, so the answer
    // comes from disk and not from the first store's memory. Empty means there is not exactly one
    // task, or it has no pass figures.
    const auto onDisk = [&]() -> std::optional<qint64> {
        store->flush();
        const QList<Ferrow::StoredUpload> stored =
            Ferrow::UploadTaskStore(*store->file(), clock.wall()).read();
        if (stored.size() != 1 || !stored.first().passSoFar)
            return std::nullopt;
        return stored.first().passSoFar->transferred;
    };

    UploadTask* task = start();
    const QList<TransferQueue::Job> jobs = task->jobs();
    const auto running =
        std::ranges::find_if(jobs, [](const auto& j) { return j->state().is == JobState::Case::running; });
    ASSERT_NE(running, jobs.end());
    // Waits in real time for the output to be read, while the manual clock stands still. That
    // makes the next checks fall inside the same second.
    ASSERT_TRUE(spinUntil([&] { return (*running)->ledger().landedCount() == kLanded; }));
    ASSERT_TRUE(task->passSoFar);
    EXPECT_EQ(task->passSoFar->transferred, kLanded) << "noted as each file lands";
    EXPECT_TRUE(figures.isEmpty()) << "kept " << figures.size() << " times within the second of a save";
    EXPECT_EQ(onDisk(), std::nullopt) << "a kill now loses what landed in this second";

    // Reaching the full second releases the held save: 300 landings become one entry with the
    // value 300.
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(figures, QList<qint64>{kLanded}) << "one save for the whole second";
    EXPECT_EQ(onDisk(), kLanded) << "a kill from now on loses none of them";
    // The rebuilt task is a raw pointer, so the unique_ptr takes ownership of it.
    const std::unique_ptr<UploadTask> back(
        Ferrow::UploadRestore::rebuild(store->read().first(), true, clock.wall()).task);
    ASSERT_TRUE(back->passSoFar);
    EXPECT_EQ(back->passSoFar->transferred, kLanded) << "and the restore carries them on";

    // Three more seconds without a landing add no save, which shows that the save follows a change
    // and is not a repeating timer.
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(figures.size(), 1) << "nothing moved, nothing kept";
    queue->stopAll();
    ASSERT_TRUE(spinUntil([&] { return task->state().isEnded(); }));
    // Any save made as the task ends carries no pass figures, otherwise the wrapper would have
    // added a second entry.
    EXPECT_EQ(figures.size(), 1) << "the summed pass carries the figures from here";
}
