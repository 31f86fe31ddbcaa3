// The runner's waits and its pass loop on the manual clock, with scripted passes and real files for
// the quiet wait.
#include "Ferrow/Uploads/UploadRunner.h"

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneError.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/UploadTestHost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using Ferrow::UploadRunner;
using Ferrow::UploadTask;
using Ferrow::UploadTaskCenter;
using FerrowTest::fieldOf;
using FerrowTest::JournalCapture;
using Case = UploadTask::State::Case;
using State = UploadTask::State;
using namespace std::chrono_literals;

namespace {

// WriteOnly empties an existing file first, Append adds to it. The file is closed when the
// function returns, so the next look sees the new size. A failed ASSERT leaves only this helper,
// not the test that called it.
void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    ASSERT_TRUE(file.open(mode));
    file.write(bytes);
}

// With only a count it is a pass that went well; fields not named here keep their defaults.
PassResult pass(qint64 transferred, bool incomplete = false, bool changed = false, bool failed = false,
                QStringList problems = {})
{
    PassResult p;
    p.transferred = transferred;
    p.incomplete = incomplete;
    p.changedWhileRunning = changed;
    p.failed = failed;
    p.problems = std::move(problems);
    return p;
}

// Fixture whose scripted steps finish without waiting, unless holdPass is set. A run therefore
// goes on inside the call that starts or wakes it, and tests can check the result right after
// schedule(), startNow() or clock.advance() without an event loop.
class Runner : public ::testing::Test {
protected:
    Runner()
    {
        // EXPECT rather than ASSERT, since a fatal assertion returns and cannot be used in a
        // constructor.
        EXPECT_TRUE(QDir(dir.path()).mkpath(u"Shoot"_s));
        write(shoot() + u"/a.bin"_s, "abcd");
        write(configFile(), "[mem]\ntype = memory\n");
        RcloneSettings settings;
        // No such program is needed: the steps set below answer in its place.
        settings.executable = u"/nonexistent/rclone"_s;
        host.rclone = RcloneService(settings);
        center.setHost(&host);
        runner = UploadRunner::install(center, clock);
        runner->steps.configPath = [this](RcloneService, CancelToken) -> QCoro::Task<QString> {
            // The body is a coroutine because of the co_return, so the error reaches the runner
            // when it awaits the task, as a real failure would.
            if (!configKnown)
                throw RcloneError::unreadable(u"the configuration file's place"_s);
            co_return configFile();
        };
        // Real files, read at once so each look lands between two clock steps.
        runner->steps.look = [this](QList<LocalItem> items) -> QCoro::Task<FolderSnapshot> {
            ++looks;
            co_return FolderSnapshot::take(items);
        };
        runner->steps.land = [this](UploadTask&, bool, CancelToken) -> QCoro::Task<QList<Landing>> {
            ++landed;
            co_return QList<Landing>{
                Landing{shoot(), u"Shoot"_s, u"Shoot STILL UPLOADING"_s, Landing::Way::title, true}};
        };
        runner->steps.pass = [this](UploadTask& task, int number,
                                    CancelToken token) -> QCoro::Task<PassResult> {
            passes.append(number);
            // An unset againPass() compares unequal to any number, so an ordinary pass notes
            // false.
            againAt.append(task.againPass() == number);
            // Holds the pass for an hour of manual time. The sleep returns false when the token is
            // cancelled, which is turned into the exception a cancelled pass ends with.
            if (holdPass && !co_await clock.sleepFor(seconds(3600), token))
                throw CancellationError();
            // Results are taken from the front. Once the script is used up, each further pass
            // moves one file and goes well.
            co_return script.isEmpty() ? pass(1) : script.takeFirst();
        };
    }
    // The runs use the steps above, which refer to this fixture, so they must end before its
    // members are destroyed.
    ~Runner() override { center.drain(); }

    QString shoot() const { return dir.filePath(u"Shoot"_s); }
    QString configFile() const { return dir.filePath(u"rclone.conf"_s); }

    // The shortest road: no quiet wait and no last check, so one good pass finishes the task. The
    // other options keep their defaults, the report included.
    static UploadOptions plain()
    {
        UploadOptions o;
        o.waitUntilQuiet = false;
        o.lastCheck = false;
        return o;
    }
    // `after` is the delay of the start in seconds; `waitingFor` is the id of a task that has to
    // end first.
    UploadTask* schedule(UploadOptions options, std::optional<double> after = std::nullopt,
                         std::optional<QUuid> waitingFor = std::nullopt)
    {
        UploadSpec spec;
        spec.name = u"Shoot"_s;
        spec.items = {LocalItem(shoot(), true)};
        spec.destination = RemoteLocation(u"mem"_s, u"Backup"_s);
        spec.options = options;
        return center.schedule(spec, after, false, waitingFor);
    }

    QTemporaryDir dir;
    ManualClock clock;
    JournalCapture journal;
    FerrowTest::UploadTestHost host;
    // Built on the clock's wall time, so it has to stay declared after the clock.
    UploadTaskCenter center{clock.wall()};
    std::shared_ptr<UploadRunner> runner;
    // Read when the step runs, so a test can change it between two tasks. The same goes for
    // holdPass.
    bool configKnown = true;
    bool holdPass = false;
    int looks = 0;
    int landed = 0;
    QList<PassResult> script;
    QList<int> passes;
    // Runs parallel to `passes`: whether the pass at the same place was the send-again one.
    QList<bool> againAt;
};

} // namespace

TEST_F(Runner, TheStartWaitEndsAtItsTimeByTheWallClockOrAtStartNow)
{
    enum class End { time, wallMoved, startNow };
    for (const End end : {End::time, End::wallMoved, End::startNow}) {
        SCOPED_TRACE(static_cast<int>(end));
        passes.clear();
        UploadTask* task = schedule(plain(), 5 * 3600.0);
        clock.advance(3600s);
        EXPECT_EQ(task->state().is, Case::scheduled);
        // It sleeps a tick at a time, never for the whole wait.
        EXPECT_EQ(clock.sleepers(), 1u);
        switch (end) {
        case End::time:
            // One hour has gone already, so this stops a second short of the five, and the next
            // second starts the run.
            clock.advance(4 * 3600s - 1s);
            EXPECT_EQ(task->state().is, Case::scheduled);
            clock.advance(1s);
            break;
        case End::wallMoved:
            // The system time was put forward: the next tick sees the start time has passed.
            clock.setWall(clock.wall().now().addSecs(5 * 3600));
            // Four hours were left and the wall clock jumped five, but the sleeping run notices
            // only when its current tick ends.
            clock.advance(center.tick);
            break;
        case End::startNow:
            center.startNow(*task);
            break;
        }
        EXPECT_EQ(passes, QList<int>{1});
        EXPECT_EQ(task->state().is, Case::finished);
        // The date still to come is cleared, while the time that was planned stays on the task for
        // the record.
        EXPECT_FALSE(task->fireDate().has_value());
        EXPECT_EQ(task->scheduledFor().has_value(), true);
        // The request is used up by the wait it ended; left set, it would skip the next wait as
        // well.
        EXPECT_FALSE(task->skipRequested);
        EXPECT_FALSE(center.hasRunner(task->id()));
    }
    // Without a start time the task reaches its first pass at once.
    passes.clear();
    UploadTask* now = schedule(plain());
    EXPECT_EQ(passes, QList<int>{1});
    EXPECT_FALSE(now->fireDate().has_value());
    EXPECT_EQ(now->startedAt(), clock.wall().now());
}

TEST_F(Runner, AReplacingTaskWaitsUntilTheTaskItFollowsHasEnded)
{
    UploadTask* earlier = schedule(plain(), 3600.0);
    // Waits for a freshly made id that belongs to no task.
    UploadTask* gone = schedule(plain(), std::nullopt, QUuid::createUuid());
    EXPECT_EQ(gone->state().is, Case::finished) << "an id no task has holds nothing up";
    EXPECT_FALSE(gone->waitingFor.has_value());

    passes.clear();
    UploadTask* follower = schedule(plain(), std::nullopt, earlier->id());
    clock.advance(10s);
    EXPECT_TRUE(passes.isEmpty());
    // plain() asks for no quiet wait, so this state does not mean that the run is watching the
    // files.
    EXPECT_EQ(follower->state().is, Case::waitingQuiet) << "it keeps the state it was launched with";
    center.cancel(*earlier);
    EXPECT_EQ(earlier->state().is, Case::cancelled);
    // The follower is not told of the end; it looks at the earlier task at this interval.
    clock.advance(UploadRunner::earlierTaskLook);
    EXPECT_EQ(passes, QList<int>{1});
    EXPECT_EQ(follower->state().is, Case::finished);
    EXPECT_FALSE(follower->waitingFor.has_value());
}

TEST_F(Runner, WithoutRcloneTheTaskFails)
{
    // Taken away before scheduling, because the run asks for the service as soon as it starts.
    host.rclone.reset();
    UploadTask* task = schedule(plain());
    EXPECT_EQ(task->state(), State::failed(u"rclone was not found."_s));
    EXPECT_TRUE(task->finishedAt().has_value());
    EXPECT_TRUE(passes.isEmpty());
}

TEST_F(Runner, TheQuietWaitHoldsWhileFilesChangeAndGivesUpAtTheCap)
{
    // Writes land between clock steps of 10 s; looks come every 30 s.
    struct Row {
        const char* name;
        std::function<void(const QString& folder, int second)> change;
        // The last second at which the row still changes files.
        int lastChangeAt;
        double cap;
        QuietOutcome outcome;
        JournalLevel level;
        const char* word;
    };
    const auto append = [](const QString& folder, int) {
        write(folder + u"/a.bin"_s, "more", QIODevice::Append);
    };
    // A change is seen at the first look after it. The appends end at 60 s, just after that
    // second's look, so the look at 90 s still finds something new and the one at 120 s is the
    // first that does not: quiet(120). A single change at 10 s is seen at 30 s, and 60 s is quiet.
    const Row rows[] = {
        {"appended every 10 s for a minute", append, 60, 7200, QuietOutcome::quiet(120), JournalLevel::info,
         "quiet"},
        {"a new file at the same total size",
         [](const QString& folder, int) {
             // Four bytes go and four others come under a new name, so comparing total sizes alone
             // would miss the change.
             QFile::remove(folder + u"/a.bin"_s);
             write(folder + u"/b.bin"_s, "wxyz");
         },
         10, 7200, QuietOutcome::quiet(60), JournalLevel::info, "quiet"},
        {"a touched modification time",
         [](const QString& folder, int second) {
             // Name, size and content stay the same; only the time changes, and a time moved into
             // the past must count too.
             QFile file(folder + u"/a.bin"_s);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0, second % 60), QTimeZone::utc()),
                              QFileDevice::FileModificationTime);
         },
         10, 7200, QuietOutcome::quiet(60), JournalLevel::info, "quiet"},
        {"writes that never stop, against a cap of a minute", append, 1000, 60, QuietOutcome::gaveUp(60),
         JournalLevel::warning, "gave_up"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Brings the folder back to its starting state, as the rows before it have changed,
        // replaced or added files.
        write(shoot() + u"/a.bin"_s, "abcd");
        QFile::remove(shoot() + u"/b.bin"_s);
        passes.clear();
        journal.clear();
        UploadOptions options = plain();
        options.waitUntilQuiet = true;
        options.quietCapSeconds = row.cap;
        UploadTask* task = schedule(options);
        EXPECT_EQ(task->state().is, Case::waitingQuiet);
        // Bounded at 600 s, so a wait that never ends fails the checks below instead of looping
        // on. The last row's changes would go on until 1000 s and so never stop within it.
        for (int second = 10; passes.isEmpty() && second <= 600; second += 10) {
            clock.advance(10s);
            // Changes come after the clock step, so a write at second 30 falls behind the look of
            // second 30 and is left for the next one.
            if (passes.isEmpty() && second <= row.lastChangeAt)
                row.change(shoot(), second);
        }
        EXPECT_EQ(passes, QList<int>{1}) << "the upload goes on after the wait";
        EXPECT_EQ(task->quiet(), row.outcome);
        const QList<JournalEvent> events = journal.named(u"upload.quiet"_s);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.first().level, row.level);
        EXPECT_EQ(fieldOf(events.first(), u"result"_s).text(), QString::fromUtf8(row.word));
        EXPECT_EQ(fieldOf(events.first(), u"waited_s"_s).toInt(), row.outcome.waited);
    }
}

TEST_F(Runner, StartNowEndsTheQuietWaitUncheckedAndCancelEndsTheTask)
{
    UploadOptions options = plain();
    options.waitUntilQuiet = true;

    UploadTask* skipped = schedule(options);
    clock.advance(10s);
    center.startNow(*skipped);
    EXPECT_EQ(passes, QList<int>{1});
    // Ten seconds had been waited, but a wait cut short says nothing about the files, so it must
    // not pass for quiet.
    EXPECT_EQ(skipped->quiet(), QuietOutcome::notChecked());
    EXPECT_FALSE(skipped->skipRequested);
    const QList<JournalEvent> events = journal.named(u"upload.quiet"_s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.first().level, JournalLevel::debug);
    EXPECT_EQ(fieldOf(events.first(), u"result"_s).text(), u"skipped"_s);

    passes.clear();
    UploadTask* cancelled = schedule(options);
    clock.advance(10s);
    center.cancel(*cancelled);
    EXPECT_EQ(cancelled->state().is, Case::cancelled);
    EXPECT_TRUE(cancelled->finishedAt().has_value());
    EXPECT_TRUE(passes.isEmpty());
    // The cancel also ends the sleep inside the wait; a sleeper left behind would keep the run
    // alive.
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(Runner, WithoutAQuietWaitNothingIsLookedAtOrJournaled)
{
    UploadTask* task = schedule(plain());
    EXPECT_EQ(task->state().is, Case::finished);
    // The folder is not even read when the option is off.
    EXPECT_EQ(looks, 0);
    EXPECT_TRUE(journal.named(u"upload.quiet"_s).isEmpty());
    EXPECT_EQ(task->quiet(), QuietOutcome::notChecked());
}

TEST_F(Runner, AfterEachPassTheFlowSettlesAndChecksSendsAgainOrFinishes)
{
    struct Row {
        const char* name;
        bool lastCheck;
        QList<PassResult> results;
        QList<int> passes;
        // The check numbers shown by the settling state, in the order they came.
        QList<int> checks;
        std::optional<int> againPass;
        State end;
    };
    // With the last check on, passes that moved 5, 2 and 1 files are followed by checks 1, 2 and
    // 3; the fourth pass moved a file too, but three checks are the limit. An incomplete pass over
    // changing files earns one more pass, and if that one is incomplete as well the task fails
    // with its problem in the text.
    const Row rows[] = {
        {"checks follow the first pass and every check that moved files, three at most",
         true,
         {pass(5), pass(2), pass(1), pass(1)},
         {1, 2, 3, 4},
         {1, 2, 3},
         std::nullopt,
         State::finished()},
        {"a check that moved nothing is the last",
         true,
         {pass(5), pass(0)},
         {1, 2},
         {1},
         std::nullopt,
         State::finished()},
        {"a failed first pass ends it",
         true,
         {pass(0, true, false, true, {u"Stopped."_s})},
         {1},
         {},
         std::nullopt,
         State::failed(u"Stopped."_s)},
        {"an incomplete pass over changing folders is sent once more, after quiet",
         false,
         {pass(3, true, true, false, {u"file changed"_s}), pass(1, true, true, false, {u"file changed"_s})},
         {1, 2},
         {},
         2,
         State::failed(u"Not every file arrived. file changed"_s)},
        {"a send-again pass that arrives finishes well",
         false,
         {pass(3, true, true, false, {u"file changed"_s}), pass(1)},
         {1, 2},
         {},
         2,
         State::finished()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        passes.clear();
        againAt.clear();
        journal.clear();
        script = row.results;
        UploadOptions options = plain();
        options.lastCheck = row.lastCheck;
        options.settleSeconds = 120;
        UploadTask* task = schedule(options);
        QList<int> checks;
        // No row needs more than three waits; the bound of ten keeps a run that never ends from
        // hanging the test.
        for (int i = 0; i < 10 && !task->state().isEnded(); ++i) {
            if (task->state().is == Case::settling) {
                checks.append(task->state().check);
                // Taken before the clock moves, so the end of the settle wait is exactly its 120 s
                // from now.
                EXPECT_EQ(task->state().until, clock.wall().now().addSecs(120));
                clock.advance(120s);
            } else if (task->state().is == Case::waitingQuiet) {
                // Reached only by the send-again rows, since the options switch the ordinary quiet
                // wait off.
                clock.advance(seconds(options.quietSeconds));
            }
        }
        EXPECT_EQ(passes, row.passes);
        EXPECT_EQ(checks, row.checks);
        EXPECT_EQ(task->summary().passes.size(), row.passes.size());
        EXPECT_EQ(task->againPass(), row.againPass);
        EXPECT_EQ(task->state(), row.end);
        EXPECT_TRUE(task->finishedAt().has_value());
        const QList<JournalEvent> sentAgain = journal.named(u"upload.send_again"_s);
        ASSERT_EQ(sentAgain.size(), row.againPass ? 1u : 0u);
        if (row.againPass) {
            EXPECT_EQ(fieldOf(sentAgain.first(), u"pass"_s).toInt(), *row.againPass);
            // Only the send-again pass waited for quiet, since the options ask for no wait.
            EXPECT_EQ(journal.named(u"upload.quiet"_s).size(), 1u);
            EXPECT_EQ(againAt, (QList<bool>{false, true}));
        }
    }
}

TEST_F(Runner, APassThatFindsNoSectionInTheConfigurationIsSentAgainThreeTimes)
{
    // The runner knows this failure by its message, so the text has to keep rclone's wording.
    const PassResult noSection =
        pass(0, true, false, true,
             {u"Failed to create file system for \"mem:Backup\": didn't find section in "
              u"config file"_s});
    struct Row {
        const char* name;
        QList<PassResult> results;
        QList<int> passes;
        Case end;
    };
    // The first try and three more make four. The number stays 1 throughout, because a repeated
    // try is still the same pass. The clock is never advanced here: the tries follow one another
    // within schedule().
    const Row rows[] = {
        {"the fourth is recorded", {noSection, noSection, noSection, noSection}, {1, 1, 1, 1}, Case::failed},
        {"the remote came back", {noSection, noSection, pass(4)}, {1, 1, 1}, Case::finished},
        {"another failure is recorded at once",
         {pass(0, true, false, true, {u"permission denied"_s})},
         {1},
         Case::failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        passes.clear();
        landed = 0;
        script = row.results;
        UploadTask* task = schedule(plain());
        EXPECT_EQ(passes, row.passes);
        // Tries that are repeated leave no trace in the summary; only the result that settles the
        // pass is recorded.
        EXPECT_EQ(task->summary().passes.size(), 1);
        EXPECT_EQ(task->state().is, row.end);
        // Only the pass is repeated; landing again on each try would handle the same folder
        // several times.
        EXPECT_EQ(landed, 1) << "landing runs once a run";
    }
}

TEST_F(Runner, AMissingConfigurationFileHoldsTheRunUntilItIsBack)
{
    QFile::remove(configFile());
    UploadTask* task = schedule(plain());
    EXPECT_EQ(task->state(), State::waitingConfig(u"rclone.conf is missing: "_s + configFile()));
    EXPECT_TRUE(task->needsAttention());
    // This request would end a start wait or a quiet wait, but without a configuration there is
    // nothing to go on with.
    center.startNow(*task);
    clock.advance(10 * center.tick);
    EXPECT_TRUE(passes.isEmpty()) << "start-now does not end this wait";
    write(configFile(), "[mem]\ntype = memory\n");
    clock.advance(center.tick);
    EXPECT_EQ(passes, QList<int>{1});
    EXPECT_EQ(task->state().is, Case::finished);

    // A place rclone cannot tell is not waited for.
    configKnown = false;
    QFile::remove(configFile());
    passes.clear();
    schedule(plain());
    EXPECT_EQ(passes, QList<int>{1});
}

TEST_F(Runner, AResumedRunCountsOnFromTheRecordedPassesAndKeepsItsStart)
{
    // Built by hand in the state it was stored in, the middle of pass 2, rather than scheduled,
    // which would start it as a new task.
    UploadTask* task = new UploadTask(
        [&] {
            UploadSpec spec;
            spec.name = u"Shoot"_s;
            spec.items = {LocalItem(shoot(), true)};
            spec.destination = RemoteLocation(u"mem"_s, u"Backup"_s);
            spec.options = plain();
            return spec;
        }(),
        State::uploading(2), clock.wall());
    const QDateTime started = clock.wall().now().addSecs(-600);
    task->setStartedAt(started);
    UploadSummary summary;
    // One recorded pass, so the resumed run has to go on with number 2.
    summary.passes = {pass(7, true, true)};
    task->setSummary(summary);
    // The crash cut off the send-again pass, so the resumed run waits for quiet first.
    task->setAgainPass(2);
    center.addSamples({task});
    center.launch(*task, true);
    // The options ask for no quiet wait; this one comes from the send-again mark alone.
    EXPECT_EQ(task->state().is, Case::waitingQuiet);
    clock.advance(seconds(task->spec().options.quietSeconds));
    EXPECT_EQ(passes, QList<int>{2});
    EXPECT_EQ(task->resumedPass(), 2);
    // A resumed run keeps the start from ten minutes ago instead of taking the present time.
    EXPECT_EQ(task->startedAt(), started);
    EXPECT_EQ(task->summary().passes.size(), 2);
    EXPECT_EQ(task->state().is, Case::finished);
}

TEST_F(Runner, ACancelDuringASettleWaitOrAPassEndsTheTaskCancelled)
{
    for (const bool inPass : {false, true}) {
        SCOPED_TRACE(inPass ? "pass" : "settle");
        passes.clear();
        holdPass = inPass;
        UploadOptions options = plain();
        options.lastCheck = true;
        UploadTask* task = schedule(options);
        // With the pass held the run stops inside it; otherwise the first pass ends at once and
        // the last check makes the run settle.
        EXPECT_EQ(task->state().is, inPass ? Case::uploading : Case::settling);
        center.cancel(*task);
        EXPECT_EQ(task->state().is, Case::cancelled);
        EXPECT_TRUE(task->finishedAt().has_value());
        EXPECT_TRUE(task->jobs().isEmpty());
        // In the settle wait the first pass was already recorded and stays; a pass cut off by the
        // cancel adds nothing.
        EXPECT_EQ(task->summary().passes.size(), inPass ? 0 : 1) << "a cancelled pass is not recorded";
        EXPECT_FALSE(center.hasRunner(task->id()));
    }
}

TEST_F(Runner, TheReportOptionDecidesWhetherFoldersLand)
{
    for (const bool report : {true, false}) {
        landed = 0;
        UploadOptions options = plain();
        options.report = report;
        UploadTask* task = schedule(options);
        EXPECT_EQ(landed, report ? 1 : 0);
        // Set in both cases: without the report it is an empty list, which differs from a task
        // that has not come to its landing yet.
        ASSERT_TRUE(task->landings().has_value());
        EXPECT_EQ(task->landings()->size(), report ? 1 : 0);
    }
}

// folded() joins the outcome of an earlier quiet wait with that of a later one into the single
// outcome a task shows.
TEST(QuietFold, SecondsAddUpAndAQuietSendAgainOutweighsAnEarlierGiveUp)
{
    using Q = QuietOutcome;
    struct Row {
        Q held;
        Q next;
        // Whether the later wait belongs to the send-again pass.
        bool again;
        Q folded;
    };
    // The seconds add up, as in 30 + 60 = 90. An unchecked wait changes nothing. A give-up stays
    // even when a later wait was quiet, unless that wait came before the send-again pass: the last
    // two rows differ only in that flag and end as quiet(90) and gaveUp(90).
    const Row rows[] = {
        {Q::quiet(30), Q::notChecked(), false, Q::quiet(30)},
        {Q::notChecked(), Q::gaveUp(60), false, Q::gaveUp(60)},
        {Q::quiet(30), Q::quiet(40), false, Q::quiet(70)},
        {Q::quiet(30), Q::gaveUp(60), true, Q::gaveUp(90)},
        {Q::gaveUp(60), Q::gaveUp(10), false, Q::gaveUp(70)},
        {Q::gaveUp(60), Q::quiet(30), true, Q::quiet(90)},
        {Q::gaveUp(60), Q::quiet(30), false, Q::gaveUp(90)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(UploadRunner::folded(row.held, row.next, row.again), row.folded)
            << row.held.waited << " " << row.next.waited << " " << row.again;
}
