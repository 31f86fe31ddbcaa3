/*
 * Launches children as RunningProcess objects and follows their stream of events: lines from both
 * pipes, then one exit. sh() starts a script, drain() gathers events until the stream ends, and
 * runTask() waits for either to finish. Tests of a stop first read a "ready" line, so that the
 * child is known to be prepared before stop() is called. The others cover lines read by a reader
 * function, a full error pipe, and children whose run is dropped or whose parent is killed.
 */
#include "RcloneKit/Process/RunningProcess.h"
#include "RcloneKit/Process/ProcessStartError.h"
#include "support/FakeRclone.h"
#include "support/ProcessProbe.h"
#include "support/QtMessageGuard.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::runTask;

namespace {
QCoro::Task<std::unique_ptr<RunningProcess>> sh(const QString& script, RunningTimings timings = {})
{
    return RunningProcess::launch("/bin/sh", {"-c", script}, std::nullopt, timings);
}

struct Seen {
    QStringList out;
    QStringList err;
    std::optional<ProcessEnd> end;
    // Counts events that arrive after the exit, which has to be the last one, so this should stay
    // 0.
    int afterEnd = 0;
};

// Holds the run by reference across each wait, so the run must outlive the task. The callers
// ensure this by waiting in runTask() while they own the pointer.
QCoro::Task<Seen> drain(RunningProcess& run)
{
    Seen seen;
    // next() gives an empty value once the stream has ended. The loop goes on past the exit event
    // on purpose, since leaving there would hide anything that came after it.
    while (auto event = co_await run.events().next()) {
        if (seen.end)
            ++seen.afterEnd;
        if (auto* o = event->asStdout())
            seen.out << o->line;
        else if (auto* e = event->asStderr())
            seen.err << e->line;
        else if (auto* x = event->asExited())
            seen.end = x->end;
    }
    co_return seen;
}

RunningTimings quick()
{
    return {200ms, 400ms};
}

// Shared with the test through globals because capitals() is passed as a plain function and can
// capture nothing. readOnMain is atomic as the function may run on another thread than the one
// that checks it.
std::thread::id mainThread;
std::atomic<bool> readOnMain{false};

// Passes over the lines that start "skip"; reads the rest as their text in capitals.
std::shared_ptr<const void> capitals(const QString& line)
{
    if (std::this_thread::get_id() == mainThread)
        readOnMain = true;
    // A null result means that the line was read and held nothing of interest. The event tells
    // this apart from a line that no reader saw by its wasRead flag.
    if (line.startsWith(QStringLiteral("skip")))
        return nullptr;
    // The text is stored behind a pointer to void, so whoever takes it out must cast back to
    // exactly const QString, as the test below does.
    return std::make_shared<const QString>(line.toUpper());
}
} // namespace

class RunningProcessTest : public ::testing::Test {
protected:
    FerrowTest::QtMessageGuard guard;
};

TEST_F(RunningProcessTest, LinesOfBothPipesThenOneExitLast)
{
    auto run = runTask(sh("echo one; echo two >&2; printf 'three\\r\\nfour'; printf 'late' >&2; exit 4"));
    EXPECT_GT(run->processIdentifier(), 0);
    const Seen seen = runTask(drain(*run));
    // The lines cover all three endings: LF, CR LF and none at all. Each pipe is compared by
    // itself because two separate pipes have no common order.
    EXPECT_EQ(seen.out, (QStringList{"one", "three", "four"}));
    EXPECT_EQ(seen.err, (QStringList{"two", "late"}));
    ASSERT_TRUE(seen.end);
    EXPECT_EQ(*seen.end, ProcessEnd::exited(4));
    EXPECT_EQ(seen.afterEnd, 0);
}

// A run of a reader has every error line read where its pipe is read, never on the main thread, and
// each comes in order with what was read of it, the last line (no line feed) too, before the exit.
TEST_F(RunningProcessTest, ErrorLinesComeReadByTheRunsReaderInOrder)
{
    // Set before the launch, as capitals() may be called as soon as the child writes its first
    // line.
    mainThread = std::this_thread::get_id();
    readOnMain = false;
    auto run = runTask(RunningProcess::launch(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt 3000 ]; do echo \"e$i\" >&2; "
                                              "[ $((i % 1000)) -eq 0 ] && echo \"skip$i\" >&2; i=$((i+1)); "
                                              "done; printf last >&2; exit 3")},
        std::nullopt, RunningTimings(), &capitals));
    QStringList expected;
    // A skip line follows wherever i is a multiple of 1000, so after e0, e1000 and e2000. With the
    // unfinished "last" that makes 3004 lines; e1 becomes "e1=E1", while skip0 becomes "skip0="
    // because nothing was read from it.
    for (int i = 0; i < 3000; ++i) {
        expected << QStringLiteral("e%1=E%1").arg(i);
        if (i % 1000 == 0)
            expected << QStringLiteral("skip%1=").arg(i);
    }
    expected << QStringLiteral("last=LAST");
    // The run comes in as a parameter, not as a capture: a coroutine's frame keeps its parameters,
    // but captures stay in the lambda object and die with it.
    const auto seen = runTask(
        [](RunningProcess& running) -> QCoro::Task<std::pair<QStringList, std::optional<ProcessEnd>>> {
            QStringList lines;
            std::optional<ProcessEnd> end;
            while (auto event = co_await running.events().next()) {
                if (end)
                    lines << QStringLiteral("after the end");
                // Writes each event as the line, "=" and what was read of it. A line that no
                // reader saw gets a prefix that matches nothing in the expected list, so it cannot
                // pass unnoticed.
                if (auto* e = event->asStderr())
                    lines << (e->wasRead
                                  ? e->line + u'=' +
                                        (e->read ? *static_cast<const QString*>(e->read.get()) : QString())
                                  : QStringLiteral("not read: ") + e->line);
                else if (auto* x = event->asExited())
                    end = x->end;
            }
            co_return std::pair(lines, end);
        }(*run),
        60s);
    EXPECT_EQ(seen.first, expected);
    EXPECT_EQ(seen.second, ProcessEnd::exited(3));
    EXPECT_FALSE(readOnMain);
}

TEST_F(RunningProcessTest, ManyLinesArriveInOrderAndWhole)
{
    auto run = runTask(sh("i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done"));
    const Seen seen = runTask(drain(*run), 60s);
    // An assertion that ends the test, because first() and last() must not be called on an empty
    // list.
    ASSERT_EQ(seen.out.size(), 20000);
    EXPECT_EQ(seen.out.first(), "line 0");
    EXPECT_EQ(seen.out.last(), "line 19999");
}

// rclone writes a line per file, and while the main thread is busy elsewhere nobody reads them: the
// child must be able to write well past a plain pipe's 64 KB before it has to wait for us.
TEST_F(RunningProcessTest, TheErrorPipeHoldsHalfAMegabyteUnread)
{
    // Linux lets an unprivileged process enlarge a pipe only up to this limit, so with less than 1
    // << 20 bytes the check would fail for reasons outside the program. If the file cannot be
    // opened, the test goes on.
    QFile limit(QStringLiteral("/proc/sys/fs/pipe-max-size"));
    if (limit.open(QIODevice::ReadOnly) && limit.readAll().trimmed().toLongLong() < (1 << 20))
        GTEST_SKIP() << "this system caps a pipe below a megabyte";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The script creates this file only after its last error line. Each line has 56 x's, a space,
    // one to four digits and a line feed, so the 8000 lines come to 494890 bytes, over seven times
    // 64 KB. If the file exists, none of those writes is still blocked.
    const QString written = dir.filePath(QStringLiteral("written"));
    auto run =
        runTask(sh(QStringLiteral("i=0; while [ $i -lt 8000 ]; do echo \"%1 $i\" >&2; i=$((i+1)); done; "
                                  ": > '%2'; echo done")
                       .arg(QString(56, u'x'), written)));
    // No event is handled while we wait, so nothing reads the pipe.
    QDeadlineTimer deadline(20s);
    while (!QFile::exists(written) && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_TRUE(QFile::exists(written)) << "the child waited on a full pipe";
    // Once events are handled again, everything that had piled up must still arrive, along with
    // the output written after it.
    const Seen seen = runTask(drain(*run), 60s);
    ASSERT_EQ(seen.err.size(), 8000);
    EXPECT_EQ(seen.err.last(), QString(56, u'x') + QStringLiteral(" 7999"));
    EXPECT_EQ(seen.out, QStringList{QStringLiteral("done")});
}

TEST_F(RunningProcessTest, GrandchildHoldingTheOutputDoesNotDelayTheExit)
{
    auto run = runTask(sh("sleep 30 & echo $!; exit 5"));
    // The sleep keeps the output pipe open for 30 s, so the exit event has to come without waiting
    // for the pipe to close, or the 10 s run out.
    const Seen seen = runTask(drain(*run), 10s);
    ASSERT_TRUE(seen.end);
    EXPECT_EQ(*seen.end, ProcessEnd::exited(5));
    ASSERT_EQ(seen.out.size(), 1);
    const pid_t grandchild = seen.out.first().toInt();
    ASSERT_GT(grandchild, 0);
    ::kill(grandchild, SIGKILL);
}

TEST_F(RunningProcessTest, StopEndsInStages)
{
    const struct {
        const char* name;
        const char* script;
        ProcessEnd end;
    } cases[] = {
        {"exits on the interrupt as rclone does",
         "trap 'exit 130' INT; echo ready; while :; do sleep 0.02; done", ProcessEnd::exited(130)},
        {"ignores the interrupt", "trap '' INT; echo ready; while :; do sleep 0.02; done",
         ProcessEnd::killedBy(SIGTERM)},
        {"ignores interrupt and terminate", "trap '' INT TERM; echo ready; while :; do sleep 0.02; done",
         ProcessEnd::killedBy(SIGKILL)},
    };
    for (const auto& c : cases) {
        auto run = runTask(sh(c.script, quick()));
        // The script prints "ready" only after setting its trap. A stop sent earlier would meet
        // the shell's default action and give the wrong ending.
        auto first = runTask(run->events().next());
        ASSERT_TRUE(first && first->asStdout()) << c.name;
        run->stop();
        // Repeated to show that a second stop changes nothing in how the stages run or end.
        run->stop();
        EXPECT_TRUE(run->wasStopped());
        const Seen seen = runTask(drain(*run), 10s);
        ASSERT_TRUE(seen.end) << c.name;
        EXPECT_EQ(*seen.end, c.end) << c.name;
    }
}

TEST_F(RunningProcessTest, AStopWhileTheChildCleansUpSendsNoSecondInterrupt)
{
    // As rclone does: the first interrupt begins the clean-up, a second one ends the program at once.
    auto run =
        runTask(sh("trap 'if [ -n \"$once\" ]; then exit 2; fi; once=1; echo cleaning' INT; echo ready; "
                   "while [ -z \"$once\" ]; do sleep 0.02; done; "
                   "i=0; while [ $i -lt 25 ]; do sleep 0.02; i=$((i+1)); done; exit 130",
                   {5s, 10s}));
    auto first = runTask(run->events().next());
    ASSERT_TRUE(first && first->asStdout());
    run->stop();
    auto cleaning = runTask(run->events().next());
    ASSERT_TRUE(cleaning && cleaning->asStdout());
    EXPECT_EQ(cleaning->asStdout()->line, QStringLiteral("cleaning"));
    // The child now cleans up for 25 * 0.02 s, about half a second. A second interrupt in that
    // time would run the trap with once already set and exit with 2 instead of 130. The long
    // timings of 5 s and 10 s keep the later stages out of this window.
    run->stop();
    const Seen seen = runTask(drain(*run), 10s);
    ASSERT_TRUE(seen.end);
    EXPECT_EQ(*seen.end, ProcessEnd::exited(130));
}

TEST_F(RunningProcessTest, StopAfterTheEndSendsNothing)
{
    auto run = runTask(sh("exit 0"));
    const Seen seen = runTask(drain(*run));
    EXPECT_EQ(*seen.end, ProcessEnd::exited(0));
    // The child's exit is already known, so its pid may by now belong to some other process.
    // wasStopped() tells that a stop was asked for, not that it is what ended the child.
    run->stop();
    EXPECT_TRUE(run->wasStopped());
}

TEST_F(RunningProcessTest, ProgramThatCannotStartThrows)
{
    EXPECT_THROW(runTask(RunningProcess::launch("/nonexistent/rclone", {}, std::nullopt)), ProcessStartError);
}

TEST_F(RunningProcessTest, DroppingARunLeavesNoChild)
{
    // Kept outside the block because the run is destroyed at its end and can no longer be asked.
    qint64 pid = 0;
    {
        auto run = runTask(sh("trap '' INT TERM; sleep 30"));
        pid = run->processIdentifier();
    }
    QDeadlineTimer deadline(5000);
    // Signal 0 sends nothing and only tells whether the pid exists. A dead child that nobody has
    // waited for still counts as existing, so events are handled in between to let it be
    // collected.
    while (::kill(static_cast<pid_t>(pid), 0) == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the child still runs";
}

// The child dies with Ferrow even when Ferrow is killed outright: a helper copy of this test program
// launches a long child, writes its pid and is killed -9; the child must then end.
TEST_F(RunningProcessTest, ChildDiesWhenFerrowIsKilled)
{
    // This test runs in two processes. The variable is set only for the helper copy, which takes
    // this branch and never leaves it; the first process goes on below.
    if (const QByteArray pidFile = qgetenv("FERROW_CHILD_TIE_PIDFILE"); !pidFile.isEmpty()) {
        auto run = runTask(sh("sleep 60"));
        QFile f(QString::fromLocal8Bit(pidFile));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(run->processIdentifier()));
        f.close();
        for (;;)
            QThread::sleep(1);
    }
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("child.pid");
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FERROW_CHILD_TIE_PIDFILE", pidFile);
    helper.setProcessEnvironment(env);
    // Starts this same program again, with the filter limiting it to this one test, so that the
    // copy reaches the branch above.
    helper.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=RunningProcessTest.ChildDiesWhenFerrowIsKilled"});
    ASSERT_TRUE(helper.waitForStarted());
    QDeadlineTimer ready(10000);
    while (!QFile::exists(pidFile) && !ready.hasExpired())
        QThread::msleep(10);
    // The file appears when it is opened, a moment before the pid is written into it, so the read
    // is put off a little longer.
    QThread::msleep(50);
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t child = f.readAll().toInt();
    ASSERT_GT(child, 0);
    ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
    helper.waitForFinished();
    // Reads the state letter from the stat file, where "12 (sh) S 1" gives S. The program's name
    // stands in parentheses and may itself contain one, hence the search for the last. Z counts as
    // ended: a dead orphan can stay listed until its new parent collects it.
    auto alive = [child] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        return close > 0 && s.mid(close + 2, 1) != "Z";
    };
    QDeadlineTimer gone(5000);
    while (alive() && !gone.hasExpired())
        QThread::msleep(10);
    EXPECT_FALSE(alive()) << "the rclone child outlived a killed Ferrow";
    if (alive())
        ::kill(child, SIGKILL);
}

// rclone starts helpers of its own (ssh for some remotes); a stopped run must take them along even
// when they ignore the interrupt and the terminate.
TEST_F(RunningProcessTest, StopEndsWhatTheChildStarted)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("sleeper.pid"));
    FerrowTest::FakeRclone fake;
    fake.scenario(QStringLiteral("version v1.60.1\ncommand lsjson\nspawn-sleeper %1\nstdout ready\nhang\n")
                      .arg(pidFile));
    auto run = runTask(
        RunningProcess::launch(FerrowTest::FakeRclone::program(), {"lsjson"}, fake.environment(), quick()));
    auto first = runTask(run->events().next());
    ASSERT_TRUE(first && first->asStdout());
    // The scenario starts the sleeper before it prints "ready", so the pid file can be read once
    // that line has come. Seeing the sleeper run first is what gives the check after the stop its
    // meaning.
    const qint64 sleeper = FerrowTest::pidIn(pidFile);
    ASSERT_TRUE(FerrowTest::isRunning(sleeper));
    run->stop();
    const Seen seen = runTask(drain(*run), 10s);
    ASSERT_TRUE(seen.end);
    EXPECT_TRUE(FerrowTest::waitUntilGone(sleeper)) << "the program rclone started still runs";
}
