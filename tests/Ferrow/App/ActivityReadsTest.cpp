#include "Ferrow/App/ActivityReads.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Compare/CompareHost.h"
#include "Ferrow/Settings/MemoryStore.h"

#include "Ferrow/Uploads/UploadRestore.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include "support/Spin.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using namespace std::chrono_literals;
using Ferrow::UploadTask;
using State = UploadTask::State;

namespace {

// Each call gives the same items and the same destination, so two tasks made from it count as the
// same upload sent twice. Nothing is read from the path.
UploadSpec spec()
{
    UploadSpec s;
    s.name = u"Shoot"_s;
    s.items = {LocalItem(u"/tmp/none/Shoot"_s, true)};
    s.destination = RemoteLocation(u"gdrive"_s, u"Backup"_s);
    return s;
}

// One pass that transferred 4 files, with the given texts as its problems. An empty list makes it
// a pass without trouble.
UploadSummary onePass(QStringList problems)
{
    PassResult pass;
    pass.transferred = 4;
    pass.problems = std::move(problems);
    return UploadSummary{{pass}};
}

// The 4 matches equal the 4 files that onePass() transfers, so this tally leaves no file unproved.
// Tests spoil a copy of it by setting `differ` or `sizeOnly`.
ChecksumTally proofOfEveryFile()
{
    ChecksumTally tally;
    tally.matched = 4;
    tally.hash = u"md5"_s;
    return tally;
}

// A complete checksum proof outweighs this text among a pass's problems, but not another one such
// as "permission denied".
const QString rateLimit = u"googleapi: Error 403: User Rate Limit Exceeded, userRateLimitExceeded"_s;

} // namespace

TEST(ActivityReads, EachTaskCountsOnceWhenItsStateSaysSo)
{
    ManualClock clock;
    // The job gets plain pointers to the clock's two sides, so `clock` has to be declared before
    // the jobs and outlive them.
    const auto stalledJob =
        std::make_shared<TransferJob>(JobPlan(), TransferJob::Clocks{&clock.wall(), &clock});
    TransferJob& stalled = *stalledJob;
    stalled.begin();
    // 180 seconds pass with no progress on the first job, which is enough for the look that
    // follows to call it stalled.
    clock.advance(180s);
    stalled.lookForStall(clock.now());
    // Created and begun after the clock was moved, so no time has passed for it when it is looked
    // at. It stands for a job that is moving.
    const auto movingJob =
        std::make_shared<TransferJob>(JobPlan(), TransferJob::Clocks{&clock.wall(), &clock});
    TransferJob& moving = *movingJob;
    moving.begin();
    moving.lookForStall(clock.now());
    ASSERT_TRUE(stalled.stalledMinutes());
    ASSERT_FALSE(moving.stalledMinutes());

    ChecksumTally differs = proofOfEveryFile();
    differs.differ = 1;
    ChecksumTally sizesOnly = proofOfEveryFile();
    sizesOnly.sizeOnly = 1;

    struct Row {
        const char* what;
        State state;
        QList<std::shared_ptr<TransferJob>> jobs;
        UploadSummary summary;
        std::optional<ChecksumTally> checksum;
        bool counted;
    };
    // A finished task with rate-limit notes is cleared only by a tally that proves each file by
    // its hash. No tally, or one file compared by size alone, leaves it counted. A single stalled
    // job is enough to count an upload whose other job moves.
    const Row rows[] = {
        {"waiting for rclone.conf", State::waitingConfig(u"rclone.conf is missing: /x"_s), {}, {}, {}, true},
        {"failed", State::failed(u"Stopped."_s), {}, {}, {}, true},
        {"missed its start", State::overdue(), {}, {}, {}, true},
        {"cut off by a crash", State::interrupted(), {}, {}, {}, true},
        {"scheduled", State::scheduled(), {}, {}, {}, false},
        {"waiting for quiet", State::waitingQuiet(), {}, {}, {}, false},
        {"settling", State::settling(clock.wall().now(), 1), {}, {}, {}, false},
        {"verifying", State::verifying(), {}, {}, {}, false},
        {"cancelled", State::cancelled(), {}, {}, {}, false},
        {"uploading with a stalled job", State::uploading(1), {movingJob, stalledJob}, {}, {}, true},
        {"uploading, every job moving", State::uploading(1), {movingJob}, {}, {}, false},
        {"finished clean", State::finished(), {}, onePass({}), proofOfEveryFile(), false},
        {"finished, a checksum differs", State::finished(), {}, onePass({}), differs, true},
        {"finished, only rate-limit notes and every file proved",
         State::finished(),
         {},
         onePass({rateLimit}),
         proofOfEveryFile(),
         false},
        {"finished, rate-limit notes without a checksum",
         State::finished(),
         {},
         onePass({rateLimit}),
         {},
         true},
        {"finished, rate-limit notes and a proof by size only",
         State::finished(),
         {},
         onePass({rateLimit}),
         sizesOnly,
         true},
        {"finished, a real error despite the proof",
         State::finished(),
         {},
         onePass({u"permission denied"_s}),
         proofOfEveryFile(),
         true},
    };
    QList<UploadTask*> all;
    int expected = 0;
    for (const Row& row : rows) {
        // The sample is put into the given state directly and nothing is run. The test owns the
        // returned task.
        auto* task = UploadTask::sample(
            spec(),
            UploadTask::Sample{
                .state = row.state, .summary = row.summary, .jobs = row.jobs, .checksum = row.checksum},
            clock.wall());
        EXPECT_EQ(Ferrow::ActivityReads::countsAsProblem(*task), row.counted) << row.what;
        all.append(task);
        expected += row.counted ? 1 : 0;
    }
    // The total must agree with the single answers: 9 of the 17 rows are marked as counted.
    EXPECT_EQ(Ferrow::ActivityReads::problemCount(all), expected);
    // The loop uses only checks that are not fatal, so this line is reached and the tasks are
    // freed even after a failure.
    qDeleteAll(all);
}

// Once the same items went to the same place again and finished well, the earlier task's problem
// is answered: the top bar counts it no more, its row needs nobody, and the mark outlives a launch.
// A task that sent them elsewhere, or not all of them, and a later end with problems of its own
// answer nothing.
TEST(ActivityReads, AProblemThatALaterSuccessAnsweredCountsNoMore)
{
    ManualClock clock;
    Ferrow::UploadTaskCenter center(clock.wall());
    // The upload sent again ends as `ending` says.
    State ending = State::failed(u"It did not finish."_s);
    // Takes the place of a real upload. `ending` is captured by reference, so changing it later
    // changes how the next upload ends. A failed run gets the same perfect summary and tally as a
    // finished one, so its state alone keeps it from answering anything. The state is set last, so
    // that both are in place once the task has ended.
    center.runner = [&](UploadTask& task, bool, CancelToken) -> QCoro::Task<void> {
        task.setSummary(onePass({}));
        task.setChecksum(proofOfEveryFile());
        task.setState(ending);
        co_return;
    };
    UploadSpec elsewhere = spec();
    elsewhere.destination = RemoteLocation(u"gdrive"_s, u"Other"_s);
    UploadSpec more = spec();
    // This earlier task has one item more than spec(), so a later upload of spec() covers only
    // part of it.
    more.items.append(LocalItem(u"/tmp/none/b.txt"_s, false));
    ChecksumTally differs = proofOfEveryFile();
    differs.differ = 1;
    struct Row {
        const char* what;
        UploadSpec spec;
        State state;
        std::optional<ChecksumTally> checksum;
        bool answered;
    };
    const Row rows[] = {
        {"cut off", spec(), State::interrupted(), {}, true},
        {"failed", spec(), State::failed(u"Stopped."_s), {}, true},
        {"finished, a checksum differs", spec(), State::finished(), differs, true},
        {"failed, sent elsewhere", elsewhere, State::failed(u"Stopped."_s), {}, false},
        {"cut off, with an item the later one did not send", more, State::interrupted(), {}, false},
    };
    QList<UploadTask*> earlier;
    for (const Row& row : rows) {
        // Created 600 seconds before the clock's present, so that these tasks are plainly older
        // than the uploads sent below.
        auto* task = new UploadTask(row.spec, row.state, clock.wall(), QUuid::createUuid(),
                                    clock.wall().now().addSecs(-600));
        task->setChecksum(row.checksum);
        earlier.append(task);
    }
    // The tasks are handed over to the center. The test keeps its pointers for reading and does
    // not delete them.
    center.adopt(earlier);
    ASSERT_EQ(Ferrow::ActivityReads::problemCount(center.tasks()), 5);

    // Moves the clock on by a minute, so that each upload is later than the one before, then
    // schedules it without a start time and waits for its end.
    const auto sendAgain = [&] {
        clock.advance(std::chrono::seconds(60));
        UploadTask* again = center.schedule(spec(), std::nullopt);
        EXPECT_TRUE(FerrowTest::spinUntil([&] { return again->state().isEnded(); }));
        return again;
    };
    const UploadTask* failedAgain = sendAgain();
    for (const UploadTask* task : earlier)
        EXPECT_FALSE(task->answeredBy()) << "a failed upload answers nothing";
    // The 5 earlier problems stay and the new failure adds one.
    EXPECT_EQ(Ferrow::ActivityReads::problemCount(center.tasks()), 6);

    ending = State::finished();
    const UploadTask* verified = sendAgain();
    for (qsizetype i = 0; i < earlier.size(); ++i) {
        const Row& row = rows[i];
        // An unanswered task holds no id, and an empty optional never equals one, so the rows
        // expected to stay open compare as false.
        EXPECT_EQ(earlier[i]->answeredBy() == verified->id(), row.answered) << row.what;
        EXPECT_EQ(earlier[i]->needsAttention(), !row.answered) << row.what;
        EXPECT_EQ(Ferrow::ActivityReads::countsAsProblem(*earlier[i]), !row.answered) << row.what;
    }
    // The failed attempt had the same items and destination, so the success answers it as well,
    // but the success itself carries no mark.
    EXPECT_EQ(failedAgain->answeredBy(), verified->id());
    EXPECT_FALSE(verified->answeredBy());
    // Of the 6 problems, 3 earlier ones and the failed attempt are answered. The upload sent
    // elsewhere and the one with an extra item remain.
    EXPECT_EQ(Ferrow::ActivityReads::problemCount(center.tasks()), 2);

    // The next launch reads the mark back from the store.
    const std::optional<Ferrow::StoredUpload> read =
        Ferrow::StoredUpload::fromJson(Ferrow::StoredUpload::of(*earlier[0]).toJson());
    ASSERT_TRUE(read);
    const Ferrow::UploadRestore::Rebuilt back = Ferrow::UploadRestore::rebuild(*read, false, clock.wall());
    EXPECT_EQ(back.task->answeredBy(), verified->id());
    EXPECT_FALSE(Ferrow::ActivityReads::countsAsProblem(*back.task));
    // The rebuilt task was never given to a center, so the test has to delete it.
    delete back.task;
}

TEST(ActivityReads, NothingMovesOnlyWhenEveryKindOfWorkIsIdle)
{
    using Work = Ferrow::ActivityReads::Work;
    EXPECT_TRUE(Ferrow::ActivityReads::isNothingMoving(Work{}));
    // Each entry sets a single field and leaves the others at rest, which shows that any one of
    // them alone is enough to keep things busy.
    const Work busy[] = {
        {.activeJobs = 1},          {.pendingUploads = 1},   {.comparisons = 1},
        {.speedTestRunning = true}, {.remotesHidden = true}, {.clientSwitchRunning = true},
        {.remotesSwitching = true},
    };
    for (const Work& work : busy)
        EXPECT_FALSE(Ferrow::ActivityReads::isNothingMoving(work));
}

TEST(ActivityReads, TheModelIsIdleOnlyWithoutJobsAndComparisons)
{
    Ferrow::AppModel model(std::make_unique<Ferrow::AppSettings>(std::make_shared<Ferrow::MemoryStore>()),
                           std::nullopt, {});
    EXPECT_TRUE(model.isNothingMoving());

    // Reports through the interface that a comparison uses. Each start needs its matching end, or
    // the model would stay busy.
    Ferrow::CompareHost& compare = model;
    compare.comparisonStarted();
    EXPECT_FALSE(model.isNothingMoving());
    compare.comparisonEnded();
    EXPECT_TRUE(model.isNothingMoving());

    // Without rclone a job waits queued: it has not started, yet something is at work.
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::download;
    plan.title = u"a"_s;
    plan.source = u"gdrive:a"_s;
    plan.destination = u"/tmp/a"_s;
    plan.arguments = {u"copy"_s, plan.source, plan.destination};
    const auto jobs = model.queue().add({plan});
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_FALSE(model.isNothingMoving());
    // Stopping a job that is still queued must end its claim at once, with no process to wait for.
    jobs[0]->stop();
    EXPECT_TRUE(model.isNothingMoving());
}

// A downloaded rclone waits for a task that missed its time before anything else, then for work under
// way, then for a task scheduled for later; ended tasks hold nothing.
TEST(ActivityReads, WhatHoldsADownloadedRcloneBack)
{
    using Case = State::Case;
    using Ferrow::UpdateHold;
    struct Row {
        const char* what;
        int activeJobs;
        QList<Case> tasks;
        std::optional<UpdateHold> hold;
    };
    // Several rows list the weaker task first. The answer must come from the kind of task and not
    // from its place in the list.
    const Row rows[] = {
        {"nothing at all", 0, {}, std::nullopt},
        {"only ended tasks",
         0,
         {Case::finished, Case::failed, Case::cancelled, Case::interrupted},
         std::nullopt},
        {"a job queued or running", 1, {}, UpdateHold::transfers},
        {"a missed task beats running jobs", 3, {Case::uploading, Case::overdue}, UpdateHold::overdueUpload},
        {"a missed task beats a scheduled one",
         0,
         {Case::scheduled, Case::overdue},
         UpdateHold::overdueUpload},
        {"waiting for rclone.conf", 0, {Case::waitingConfig}, UpdateHold::transfers},
        {"waiting for quiet", 0, {Case::waitingQuiet}, UpdateHold::transfers},
        {"uploading", 0, {Case::uploading}, UpdateHold::transfers},
        {"settling", 0, {Case::settling}, UpdateHold::transfers},
        {"verifying", 0, {Case::verifying}, UpdateHold::transfers},
        {"running jobs beat a scheduled task", 2, {Case::scheduled}, UpdateHold::transfers},
        {"a task at work beats a scheduled one, in either order",
         0,
         {Case::scheduled, Case::verifying},
         UpdateHold::transfers},
        {"only a scheduled task", 0, {Case::finished, Case::scheduled}, UpdateHold::scheduledUpload},
    };
    for (const Row& row : rows) {
        QList<State> states;
        // Only the case is set and the other parts of the state keep their defaults, so the hold
        // has to follow from the case alone.
        for (const Case is : row.tasks)
            states.append(State{.is = is});
        EXPECT_EQ(Ferrow::ActivityReads::updateHold(row.activeJobs, states), row.hold) << row.what;
    }
}

TEST(ActivityReads, TheOwnRcloneIsReplacedOnlyWhileFerrowsOwnUpdateRestsToo)
{
    using Kind = Ferrow::AppUpdateState::Kind;
    using Work = Ferrow::ActivityReads::Work;
    struct Row {
        Work work;
        std::optional<Kind> selfUpdate;
        bool idle;
    };
    // Both sides must rest. Checking, downloading and installing hold rclone back even with no
    // other work, and pending work does so whatever the update state is. An update that is ready,
    // switched off or absent holds nothing.
    const Row rows[] = {
        {Work{}, std::nullopt, true},
        {Work{}, Kind::idle, true},
        {Work{}, Kind::ready, true},
        {Work{}, Kind::off, true},
        {Work{}, Kind::checking, false},
        {Work{}, Kind::downloading, false},
        {Work{}, Kind::installing, false},
        {Work{.pendingUploads = 1}, Kind::idle, false},
        {Work{.comparisons = 1}, std::nullopt, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Ferrow::ActivityReads::isIdleForUpdates(row.work, row.selfUpdate), row.idle)
            << (row.selfUpdate ? Ferrow::AppUpdateState::journalWord({*row.selfUpdate}).toStdString()
                               : "none");

    // The root model asks the same of itself: nothing moves, yet Ferrow's own check holds rclone back.
    auto model = Ferrow::AppModel::sample(std::make_shared<Ferrow::MemoryStore>(),
                                          {.appUpdate = Ferrow::AppUpdateState::checking()});
    // Has to hold first: only then does the next line show that Ferrow's own check, and not some
    // other work, is the reason.
    ASSERT_TRUE(model->isNothingMoving());
    EXPECT_FALSE(model->isIdleForUpdates());
    auto resting = Ferrow::AppModel::sample(std::make_shared<Ferrow::MemoryStore>(),
                                            {.appUpdate = Ferrow::AppUpdateState::ready(u"2.0"_s)});
    EXPECT_TRUE(resting->isIdleForUpdates());
}
