/*
 * Puts an upload task into states by hand, on a manual clock, and checks what it announces, what
 * it journals and what it works out from its state. No test here starts a transfer: states,
 * checksum, pass results and jobs are set directly and the answers are read back. The helpers
 * below supply the smallest input that each answer depends on. Time moves only when a test
 * advances the clock, so every expected number of seconds is exact.
 */
#include "Ferrow/Uploads/UploadTask.h"

#include "RcloneKit/Async/ManualClock.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using Ferrow::CheckProgress;
using Ferrow::NameKept;
using Ferrow::UploadTask;
using FerrowTest::fieldOf;
using FerrowTest::JournalCapture;
using State = UploadTask::State;

namespace {

UploadSpec spec()
{
    UploadSpec s;
    s.name = u"Shoot"_s;
    return s;
}

// Each call draws a new id, so the four jobs that one test builds from this plan stay distinct.
// The paths are mere text, as the jobs are never started.
JobPlan plan()
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = JobPlan::Kind::upload;
    p.title = u"job"_s;
    p.source = u"/tmp/none/src"_s;
    p.destination = u"mem:Backup"_s;
    p.arguments = {u"copy"_s, u"/tmp/none/src"_s, u"mem:Backup"_s};
    return p;
}

PassResult passWith(QStringList problems)
{
    PassResult pass;
    pass.transferred = 3;
    pass.problems = std::move(problems);
    return pass;
}

// Three matches and no difference set: with this tally a finished task can count as verified. A
// test that needs a mismatch copies it and raises differ.
ChecksumTally proving()
{
    ChecksumTally t;
    t.matched = 3;
    t.hash = u"md5"_s;
    return t;
}

// Serves both as a problem line put into a pass and as the note expected back, so the note must be
// the line unaltered.
const QString rateLimit =
    u"a.mov: Failed to copy: googleapi: Error 403: User rate limit exceeded., userRateLimitExceeded"_s;

} // namespace

// Each step starts from the state the one before it left, so the order of the table is part of the
// test. Every step emits changed, but only a move to another case writes an event: going from pass
// 1 to pass 2 updates views and leaves the journal alone.
TEST(UploadTaskStateTest, OnlyAChangeOfCaseIsJournalledWithTheFieldsOfItsNewState)
{
    ManualClock clock;
    JournalCapture journal;
    UploadTask task(spec(), State::scheduled(), clock.wall());
    QSignalSpy changes(&task, &UploadTask::changed);

    // For a step that is not journalled, level and keys are left empty and never compared. The
    // keys are compared as an ordered list, so the order of the event's fields counts too.
    struct Step {
        const char* name;
        State to;
        bool journalled;
        JournalLevel level;
        QStringList keys;
    };
    // The clock stands still in this test, so a settle time of now minus 30 seconds is already
    // past when the task journals it.
    const QDateTime now = clock.wall().now();
    const Step steps[] = {
        {"start wait ends",
         State::waitingConfig(u"rclone.conf is missing: /x/rclone.conf"_s),
         true,
         JournalLevel::warning,
         {u"id"_s, u"from"_s, u"to"_s, u"reason"_s}},
        {"another reason only", State::waitingConfig(u"rclone.conf is missing: /y"_s), false, {}, {}},
        {"quiet", State::waitingQuiet(), true, JournalLevel::info, {u"id"_s, u"from"_s, u"to"_s}},
        {"pass 1", State::uploading(1), true, JournalLevel::info, {u"id"_s, u"from"_s, u"to"_s, u"pass"_s}},
        {"pass 1 to 2", State::uploading(2), false, {}, {}},
        {"settle passed already",
         State::settling(now.addSecs(-30), 1),
         true,
         JournalLevel::info,
         {u"id"_s, u"from"_s, u"to"_s, u"check"_s, u"wait_s"_s}},
        {"new settle time", State::settling(now.addSecs(90), 2), false, {}, {}},
        {"verifying", State::verifying(), true, JournalLevel::info, {u"id"_s, u"from"_s, u"to"_s}},
        {"failed",
         State::failed(u"Stopped."_s),
         true,
         JournalLevel::error,
         {u"id"_s, u"from"_s, u"to"_s, u"reason"_s}},
    };
    State before = task.state();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype changesBefore = changes.size();
        task.setState(step.to);
        EXPECT_EQ(changes.size(), changesBefore + 1);
        // Every journalled step expects exactly one event, so taking the events has to leave none
        // behind for the next step.
        const QList<JournalEvent> events = journal.take(u"upload.state"_s);
        if (!step.journalled) {
            EXPECT_TRUE(events.isEmpty());
        } else {
            // Asserted rather than expected, because first() on an empty list is not allowed.
            ASSERT_EQ(events.size(), 1);
            const JournalEvent& e = events.first();
            EXPECT_EQ(e.level, step.level);
            EXPECT_EQ(JournalCapture::keys(e), step.keys);
            EXPECT_EQ(fieldOf(e, u"id"_s).uuid(), task.id());
            EXPECT_EQ(fieldOf(e, u"from"_s).text(), before.name());
            EXPECT_EQ(fieldOf(e, u"to"_s).text(), step.to.name());
            // The only journalled settling step ended 30 seconds ago, and its wait is written as
            // 0, not as -30. The step with 90 seconds to go changes no case and so never gets
            // here.
            if (step.to.is == State::Case::settling) {
                EXPECT_EQ(fieldOf(e, u"wait_s"_s).toInt(), 0);
            }
            if (step.to.is == State::Case::uploading) {
                EXPECT_EQ(fieldOf(e, u"pass"_s).toInt(), 1);
            }
        }
        before = step.to;
    }
    // An equal state tells nobody.
    const qsizetype settled = changes.size();
    // The last step of the table left this very case with this very reason, so neither the signal
    // nor the journal may stir. A different reason would still have emitted changed.
    task.setState(State::failed(u"Stopped."_s));
    EXPECT_EQ(changes.size(), settled);
    EXPECT_TRUE(journal.take(u"upload.state"_s).isEmpty());
}

// Elapsed time is in whole seconds, cut off and not rounded: 75.6 seconds read as 75. It needs a
// start time, and a finish time freezes it.
TEST(UploadTaskStateTest, ARunningTaskJournalsItsRunningTimeAndANewOneHasNoElapsed)
{
    ManualClock clock;
    JournalCapture journal;
    UploadTask task(spec(), State::waitingQuiet(), clock.wall());
    EXPECT_FALSE(task.elapsed().has_value());
    task.setStartedAt(clock.wall().now());
    clock.advance(seconds(75.6));
    EXPECT_EQ(task.elapsed(), 75);
    // The running time joins the event only because a start time is set; the steps of the test
    // above, with none, expect no such key.
    task.setState(State::uploading(1));
    const QList<JournalEvent> events = journal.take(u"upload.state"_s);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(fieldOf(events.first(), u"running_s"_s).toInt(), 75);
    // The 600 seconds that follow must not count, so the answer stays 75 instead of growing to
    // 675.
    task.setFinishedAt(clock.wall().now());
    clock.advance(seconds(600));
    EXPECT_EQ(task.elapsed(), 75);
}

// A finished task is verified when its tally shows no difference and its problem lines are at most
// rate limit notices. Problems on a finished task ask for attention, and so do some states on
// their own, whatever the tally and lines say.
TEST(UploadTaskDerivedTest, VerifiedProblemsAndAttentionFollowTheChecksumAndTheProblemLines)
{
    ManualClock clock;
    struct Case {
        const char* name;
        State state;
        std::optional<ChecksumTally> checksum;
        QStringList problems;
        bool verified;
        std::optional<QString> note;
        bool problemsSeen;
        bool attention;
    };
    ChecksumTally differs = proving();
    differs.differ = 1;
    // The same rate limit line is judged by the tally beside it. With a proving tally it becomes a
    // note and the task is verified; without a checksum it counts as a problem. Of two such lines
    // the note is the second one. A finished task with neither tally nor lines is not verified,
    // yet has no problem either.
    const Case cases[] = {
        {"proved, rate limits only",
         State::finished(),
         proving(),
         {u"a: userRateLimitExceeded"_s, rateLimit},
         true,
         rateLimit,
         false,
         false},
        {"proved, clean", State::finished(), proving(), {}, true, std::nullopt, false, false},
        {"proved, a real error",
         State::finished(),
         proving(),
         {u"b.mov: Failed to copy: permission denied"_s},
         false,
         std::nullopt,
         true,
         true},
        {"checksum differs", State::finished(), differs, {}, false, std::nullopt, true, true},
        {"no checksum, no lines", State::finished(), std::nullopt, {}, false, std::nullopt, false, false},
        {"no checksum, lines", State::finished(), std::nullopt, {rateLimit}, false, std::nullopt, true, true},
        {"waiting for config",
         State::waitingConfig(u"x"_s),
         std::nullopt,
         {},
         false,
         std::nullopt,
         false,
         true},
        {"overdue", State::overdue(), std::nullopt, {}, false, std::nullopt, false, true},
        {"interrupted", State::interrupted(), std::nullopt, {}, false, std::nullopt, false, true},
        {"failed", State::failed(u"x"_s), std::nullopt, {}, false, std::nullopt, false, true},
        {"cancelled", State::cancelled(), std::nullopt, {}, false, std::nullopt, false, false},
        {"scheduled", State::scheduled(), std::nullopt, {}, false, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadTask task(spec(), c.state, clock.wall());
        task.setChecksum(c.checksum);
        UploadSummary summary;
        // The problem lines reach the task only through its summary, here always one pass, even
        // where the list of lines is empty.
        summary.passes.append(passWith(c.problems));
        task.setSummary(summary);
        EXPECT_EQ(task.isVerified(), c.verified);
        EXPECT_EQ(task.verifiedNote(), c.note);
        EXPECT_EQ(task.hasProblems(), c.problemsSeen);
        EXPECT_EQ(task.needsAttention(), c.attention);
        EXPECT_EQ(task.isWaitingToStart(), c.state.isWaitingToStart());
    }
}

// Among the held jobs the one with the earliest hold wins: 60 comes before 600. A tie goes to the
// one listed first, so sooner is expected and not alsoSooner, and the job without a hold is passed
// over although it leads the list.
TEST(UploadTaskDerivedTest, TheHeldJobAndAStalledJobCountOnlyWhileUploading)
{
    ManualClock clock;
    const TransferJob::Clocks clocks{&clock.wall(), &clock};
    const auto later = std::make_shared<TransferJob>(plan(), clocks);
    const auto sooner = std::make_shared<TransferJob>(plan(), clocks);
    const auto alsoSooner = std::make_shared<TransferJob>(plan(), clocks);
    const auto free = std::make_shared<TransferJob>(plan(), clocks);
    later->setHoldUntil(seconds(600));
    sooner->setHoldUntil(seconds(60));
    alsoSooner->setHoldUntil(seconds(60));

    UploadTask task(spec(), State::uploading(1), clock.wall());
    QSignalSpy changes(&task, &UploadTask::changed);
    task.setJobs({free, later, sooner, alsoSooner});
    // Unlike an equal state, an equal list of jobs is announced again, which makes two signals.
    task.setJobs(task.jobs());
    EXPECT_EQ(changes.size(), 2) << "every assignment of the jobs tells views";
    EXPECT_EQ(task.heldToTryAgain(), sooner.get());
    EXPECT_FALSE(task.needsAttention());

    // The held jobs are still in the list here; the change of state alone makes the answer null.
    task.setState(State::settling(clock.wall().now().addSecs(30), 1));
    EXPECT_EQ(task.heldToTryAgain(), nullptr);
    // The task goes back to uploading first, so that the null answer below comes from the list
    // without a hold and not from the state.
    task.setState(State::uploading(2));
    task.setJobs({free});
    EXPECT_EQ(task.heldToTryAgain(), nullptr);
}

TEST(UploadTaskValuesTest, NameKeptCodesItsWhyAndRefusesAnUnknownOne)
{
    for (NameKept::Why why : {NameKept::Why::taken, NameKept::Why::refused, NameKept::Why::check}) {
        const NameKept kept{u"Shoot"_s, why};
        EXPECT_EQ(NameKept::fromJson(kept.toJson()), kept);
    }
    // An unknown reason and a missing name both give no value at all, rather than an object with a
    // default filled in.
    EXPECT_FALSE(NameKept::fromJson({{u"name"_s, u"Shoot"_s}, {u"why"_s, u"lost"_s}}).has_value());
    EXPECT_FALSE(NameKept::fromJson({{u"why"_s, u"taken"_s}}).has_value());
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument
    // in two.
    EXPECT_EQ((NameKept{u"Shoot"_s, NameKept::Why::taken}.words()),
              u"Uploaded and checked. Not renamed: a folder named Shoot is already there."_s);
    EXPECT_EQ((CheckProgress{2, 5}), (CheckProgress{2, 5}));
}

TEST(UploadTaskValuesTest, ASampleStartedAtOnceHasRunAndAnEndedOneHasFinished)
{
    ManualClock clock;
    UploadTask::Sample running;
    running.state = State::uploading(1);
    running.seconds = 120;
    // The sample comes back as a bare pointer, so the unique_ptr takes charge of deleting it. Its
    // 120 seconds must show up as elapsed although the clock has not moved, so the start lies that
    // far in the past.
    std::unique_ptr<UploadTask> a(UploadTask::sample(spec(), running, clock.wall()));
    EXPECT_EQ(a->elapsed(), 120);
    EXPECT_FALSE(a->finishedAt().has_value());

    UploadTask::Sample later;
    later.state = State::scheduled();
    later.fireDate = clock.wall().now().addSecs(3600);
    std::unique_ptr<UploadTask> b(UploadTask::sample(spec(), later, clock.wall()));
    EXPECT_EQ(b->scheduledFor(), later.fireDate);
    EXPECT_FALSE(b->startedAt().has_value());

    UploadTask::Sample ended;
    ended.state = State::finished();
    // No time is given for the ended sample, so its finish is the clock's present time.
    std::unique_ptr<UploadTask> c(UploadTask::sample(spec(), ended, clock.wall()));
    EXPECT_EQ(c->finishedAt(), clock.wall().now());
}
