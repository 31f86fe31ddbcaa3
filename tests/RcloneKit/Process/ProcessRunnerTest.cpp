/*
 * Runs shell scripts, the fake rclone and the installed one through ProcessRunner and checks the
 * result: exit status or signal, captured output, and how a cancel or a time limit ends the child.
 * sh() builds the spec for a script and runTask() waits for the task to finish. The staged stop is
 * tested on OneShot directly, because the runner turns a cancel into an exception and the result
 * would not be seen. quick() shortens the waits between the stages of a stop.
 */
#include "RcloneKit/Process/ProcessRunner.h"
#include "RcloneKit/Process/ProcessStartError.h"
#include "support/FakeRclone.h"
#include "support/ProcessProbe.h"
#include "support/QtMessageGuard.h"
#include "support/RunTask.h"
#include "support/TempRcloneConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::runTask;

namespace {
ProcessSpec sh(const QString& script)
{
    ProcessSpec spec;
    spec.executable = QStringLiteral("/bin/sh");
    spec.arguments = {QStringLiteral("-c"), script};
    return spec;
}
// Short graces so the staged stop is seen in milliseconds; the shape of the stop is the same.
OneShotTimings quick()
{
    return {200ms, 300ms, 200ms};
}
} // namespace

class ProcessRunnerTest : public ::testing::Test {
protected:
    FerrowTest::QtMessageGuard guard; // fails on "Destroyed while process is still running"
};

TEST_F(ProcessRunnerTest, ReadsStatusAndBothOutputs)
{
    // The printf leaves "tail" without a line feed, which shows that output is kept byte for byte,
    // with nothing added at its end.
    const ProcessResult r = runTask(ProcessRunner::run(sh("echo out; echo err >&2; printf tail; exit 3")));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.bySignal());
    EXPECT_EQ(r.standardOutput, "out\ntail");
    EXPECT_EQ(r.standardError, "err\n");
    EXPECT_FALSE(r.timedOut);
}

TEST_F(ProcessRunnerTest, TenMegabytesOfOutputArriveWhole)
{
    // 10485760 is 10 * 1024 * 1024, far more than a pipe holds, so the child can finish only if
    // its output is read while it runs. Counting the x bytes as well as the size shows that none
    // was altered.
    const ProcessResult r = runTask(ProcessRunner::run(sh("head -c 10485760 /dev/zero | tr '\\0' x")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.standardOutput.size(), 10485760);
    EXPECT_EQ(r.standardOutput.count('x'), 10485760);
}

// Output handed on as it comes arrives while the child still runs (the child waits for a sign that its
// first line was read), whole and in order, also where the child writes big pieces and small ones and
// leaves off mid-line; the result then holds none of it, and standard error is read as before.
TEST_F(ProcessRunnerTest, OutputHandedOnAsItComesArrivesWhileTheChildRunsWholeAndInOrder)
{
    QTemporaryDir dir;
    const QString sign = dir.filePath(QStringLiteral("read"));
    ProcessSpec spec = sh(QStringLiteral("echo first; while [ ! -e '%1' ]; do sleep 0.01; done; "
                                         "seq 1 300000; echo warned >&2; printf 'no end'")
                              .arg(sign));
    // Turns a deadlock into a failed check: were the first line held back until the exit, the
    // child would wait for the sign file for ever. The limit is shorter than the 30s given to
    // runTask, so a result with timedOut set still comes back.
    spec.timeLimit = 20s;
    QByteArray got;
    bool signed_ = false;
    spec.onOutput = [&](QByteArray bytes) {
        got += bytes;
        // A chunk may end anywhere, so the test looks at all the bytes gathered so far. The flag
        // keeps the sign file from being opened again for every later chunk.
        if (!signed_ && got.startsWith("first\n")) {
            signed_ = true;
            QFile(sign).open(QIODevice::WriteOnly);
        }
    };
    const ProcessResult r = runTask(ProcessRunner::run(spec), 30s);
    EXPECT_FALSE(r.timedOut) << "the first line was not handed on before the end";
    EXPECT_EQ(r.status, 0);
    // Rebuilds what the script writes: 6 bytes for the first line, 1988895 for the numbers with
    // their line feeds and 6 for the ending, 1988907 in all.
    QByteArray expected = "first\n";
    for (int i = 1; i <= 300000; ++i)
        expected += QByteArray::number(i) + '\n';
    expected += "no end";
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(r.standardOutput.isEmpty());
    EXPECT_EQ(r.standardError, "warned\n");
}

TEST_F(ProcessRunnerTest, StandardInputIsFedThenClosedOrIsTheNullDevice)
{
    ProcessSpec fed = sh("cat; echo done");
    // There is no line feed after "two", so "done" follows it directly in the output. That cat
    // returns at all shows that standard input was closed after the last byte.
    fed.input = QByteArray("line one\nline two");
    EXPECT_EQ(runTask(ProcessRunner::run(fed)).standardOutput, "line one\nline twodone\n");

    // With nothing given, a reader of standard input sees its end at once instead of hanging.
    EXPECT_EQ(runTask(ProcessRunner::run(sh("cat; echo done"))).standardOutput, "done\n");

    // A child that never reads its input does not make the write hurt us.
    ProcessSpec ignored = sh("exit 0");
    // 4 << 20 is 4 MiB, more than a pipe takes, so much of it is still unwritten when the child
    // exits. The broken pipe must not turn the child's status 0 into an error.
    ignored.input = QByteArray(4 << 20, 'y');
    EXPECT_EQ(runTask(ProcessRunner::run(ignored)).status, 0);
}

TEST_F(ProcessRunnerTest, EnvironmentIsExactlyTheOneGivenOrOurs)
{
    qputenv("FERROW_PROCESS_TEST", "inherited");
    ProcessSpec spec = sh("echo \"[$FERROW_PROCESS_TEST][$ONLY]\"");
    EXPECT_EQ(runTask(ProcessRunner::run(spec)).stdoutText(), "[inherited][]\n");

    // A given environment replaces ours instead of adding to it, so the first pair of brackets
    // becomes empty. The script still runs because the shell has an absolute path and echo is
    // built into it.
    QProcessEnvironment env;
    env.insert("ONLY", "this");
    spec.environment = env;
    EXPECT_EQ(runTask(ProcessRunner::run(spec)).stdoutText(), "[][this]\n");

    ProcessSpec empty;
    empty.executable = "/usr/bin/env";
    // An environment that is set but empty is not the same as none: env must print nothing here,
    // where an unset one would pass ours on. env is run directly because a shell may add variables
    // of its own, such as PWD.
    empty.environment = QProcessEnvironment();
    EXPECT_EQ(runTask(ProcessRunner::run(empty)).standardOutput, "");
}

TEST_F(ProcessRunnerTest, ProgramThatCannotStartThrowsItsStartError)
{
    ProcessSpec spec;
    spec.executable = "/nonexistent/rclone";
    // Caught by hand rather than with EXPECT_THROW because the reason inside the exception is
    // checked too.
    try {
        runTask(ProcessRunner::run(spec));
        FAIL() << "expected a start error";
    } catch (const ProcessStartError& e) {
        EXPECT_FALSE(e.reason().isEmpty());
    }
}

TEST_F(ProcessRunnerTest, SignalEndingIsNeverAnExitStatus)
{
    // $$ is the shell's own pid, so the script kills itself. The 9 must appear as the signal and
    // not as an exit status, which would look the same as the "exit 9" further down.
    const ProcessResult killed = runTask(ProcessRunner::run(sh("kill -9 $$")));
    EXPECT_TRUE(killed.bySignal());
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_NE(killed.status, 9);
    EXPECT_FALSE(killed.end().isCleanExit());

    const ProcessResult interrupted = runTask(ProcessRunner::run(sh("kill -INT $$")));
    EXPECT_EQ(interrupted.signal, SIGINT);
    EXPECT_NE(interrupted.status, 2);

    const ProcessResult exited9 = runTask(ProcessRunner::run(sh("exit 9")));
    EXPECT_EQ(exited9.status, 9);
    EXPECT_FALSE(exited9.bySignal());
}

TEST_F(ProcessRunnerTest, CancelBeforeLaunchStartsNothing)
{
    CancelToken token;
    // Cancelled before run() is called, so the error has to come from the state of the token and
    // not from a later notice.
    token.cancel();
    ProcessSpec spec = sh("touch should-not-exist");
    EXPECT_THROW(runTask(ProcessRunner::run(spec, token)), CancellationError);
}

TEST_F(ProcessRunnerTest, CancelInterruptsThenTerminatesThenKills)
{
    struct Case {
        const char* name;
        const char* script;
        // Handed to OneShot::cancel(). In the one case where it is true, the INT trap would write
        // "int", so the empty output shows that no interrupt was sent.
        bool letFinish;
        int signal;      // what ended the child
        const char* out; // what it wrote
    };
    // The scripts loop over short sleeps instead of one long one because a shell runs a trap only
    // after its current foreground command has ended.
    const Case cases[] = {
        {"exits on the interrupt", "trap 'echo int; exit 0' INT; while :; do sleep 0.02; done", false, 0,
         "int\n"},
        {"ignores the interrupt: terminated", "trap '' INT; while :; do sleep 0.02; done", false, SIGTERM,
         ""},
        {"ignores both: killed", "trap '' INT TERM; while :; do sleep 0.02; done", false, SIGKILL, ""},
        {"let finish: no interrupt, terminated after the long grace",
         "trap 'echo int' INT; while :; do sleep 0.02; done", true, SIGTERM, ""},
    };
    for (const Case& c : cases) {
        ProcessSpec spec = sh(c.script);
        spec.timings = quick();
        OneShot shot;
        std::optional<ProcessResult> result;
        shot.start(spec, [&](ProcessResult r, std::exception_ptr) { result = std::move(r); });
        // The 100 ms let the shell set its trap first; an interrupt that came sooner would meet
        // the default action and end the child in the wrong way. With shot as the context, the
        // timer does not fire once shot is gone.
        QTimer::singleShot(100, &shot, [&] { shot.cancel(c.letFinish); });
        // Handles events while it waits, which both the timer and the process need to make
        // progress.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        EXPECT_EQ(result->signal, c.signal) << c.name;
        EXPECT_EQ(result->standardOutput, QByteArray(c.out)) << c.name;
    }

    // Through the runner, a cancel is an error even when the child then ends well.
    CancelToken token;
    ProcessSpec polite = sh("trap 'exit 0' INT; while :; do sleep 0.02; done");
    // The timer holds its own copy of the token, so this works only because copies share one
    // cancelled state.
    QTimer::singleShot(100, [token] { token.cancel(); });
    EXPECT_THROW(runTask(ProcessRunner::run(polite, token), 10s), CancellationError);
}

TEST_F(ProcessRunnerTest, TimeLimitStopsTheRunAndSaysSo)
{
    // An ignored signal stays ignored in programs the shell starts, so the interrupt ends neither
    // the shell nor the sleep. The run must go on to the next stage, which is why the end shows as
    // a signal.
    ProcessSpec spec = sh("trap '' INT; sleep 30");
    spec.timeLimit = 100ms;
    spec.timings = quick();
    const ProcessResult r = runTask(ProcessRunner::run(spec), 10s);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.bySignal());
}

TEST_F(ProcessRunnerTest, RunsTheRealRclone)
{
    const QString rclone = FerrowTest::TempRcloneConfig::rcloneProgram();
    ASSERT_FALSE(rclone.isEmpty()) << "rclone is installed by scripts/setup";
    ProcessSpec spec;
    spec.executable = rclone;
    spec.arguments = {"version"};
    const ProcessResult r = runTask(ProcessRunner::run(spec));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.stdoutText().startsWith("rclone v")) << r.stdoutText().toStdString();
}

TEST_F(ProcessRunnerTest, FakeRcloneScenarioCanHangAndIgnoreSignals)
{
    FerrowTest::FakeRclone fake;
    fake.scenario("version v1.75.0\ncommand copy\nstdout-raw partial\nignore-sigint\nignore-sigterm\nhang\n");
    ProcessSpec spec;
    spec.executable = fake.program();
    spec.arguments = {"copy", "a", "b"};
    spec.environment = fake.environment();
    spec.timeLimit = 100ms;
    spec.timings = quick();
    // The fake ignores both the interrupt and the terminate, so only the kill can end it. The text
    // it wrote before hanging, which has no line feed, must still be in the result.
    const ProcessResult r = runTask(ProcessRunner::run(spec), 10s);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.standardOutput, "partial");
    EXPECT_EQ(fake.recordedArguments(), (QStringList{"copy", "a", "b"}));
}

// A helper that daemonises and keeps our output pipe (as a --password-command helper may) must not
// hold the result back: what the child wrote is in the pipe when it exits.
TEST_F(ProcessRunnerTest, GrandchildHoldingTheOutputDoesNotDelayTheEnd)
{
    // The background sleep inherits standard output and keeps it open for 30 s, longer than the 10
    // s allowed here, so a run that waited for the pipe to close would fail. $! is the pid of that
    // sleep.
    const ProcessResult r = runTask(ProcessRunner::run(sh("sleep 30 & echo $!; exit 5")), 10s);
    EXPECT_EQ(r.status, 5);
    const pid_t grandchild = r.stdoutText().trimmed().toInt();
    // Checked before the kill because a pid of 0 would send the signal to the test's own process
    // group.
    ASSERT_GT(grandchild, 0);
    ::kill(grandchild, SIGKILL);
}

// A cancelled or timed-out command takes what it started along, even what ignores every polite signal.
TEST_F(ProcessRunnerTest, CancelEndsWhatTheChildStarted)
{
    for (const bool timeLimit : {false, true}) {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("sleeper.pid"));
        FerrowTest::FakeRclone fake;
        fake.scenario(
            QStringLiteral("version v1.60.1\ncommand lsjson\nspawn-sleeper %1\nhang\n").arg(pidFile));
        ProcessSpec spec;
        spec.executable = FerrowTest::FakeRclone::program();
        spec.arguments = {QStringLiteral("lsjson")};
        spec.environment = fake.environment();
        spec.timings = quick();
        if (timeLimit)
            spec.timeLimit = 300ms;
        CancelToken token;
        if (!timeLimit)
            QTimer::singleShot(300ms, [token] { token.cancel(); });
        // The two ways to stop report differently: a time limit returns a result with timedOut
        // set, while a cancel throws. Each branch checks that it was reached in the right round of
        // the loop.
        try {
            const ProcessResult result = runTask(ProcessRunner::run(spec, token), 10s);
            EXPECT_TRUE(result.timedOut);
        } catch (const CancellationError&) {
            EXPECT_FALSE(timeLimit);
        }
        const qint64 sleeper = FerrowTest::pidIn(pidFile);
        // A pid above zero proves that the sleeper was started; without it, finding the process
        // gone would show nothing.
        ASSERT_GT(sleeper, 0);
        EXPECT_TRUE(FerrowTest::waitUntilGone(sleeper)) << (timeLimit ? "time limit" : "cancel");
    }
}
