/*
 * Runs real shell commands through LimitedProcess::run() and checks the Outcome for clean exits,
 * failed starts, signals and time running out. Most runs use the real clock; the timeout test
 * passes in a ManualClock, so a ten-second limit is over in moments.
 */
#include "RcloneKit/Updates/App/LimitedProcess.h"
#include "RcloneKit/Async/ManualClock.h"

#include "support/QStringPrinter.h"
#include "support/RunTask.h"

#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;
using Outcome = LimitedProcess::Outcome;

namespace RcloneKit::LimitedProcess {
// Outcome belongs to this namespace, so GoogleTest's lookup finds the printer only here. The names
// must follow the order of the enum.
void PrintTo(const Outcome& outcome, std::ostream* out)
{
    static const char* kinds[] = {"finished", "wouldNotStart", "tooSlow"};
    *out << kinds[int(outcome.kind)] << "(" << outcome.status << ", \"" << outcome.output.toStdString()
         << "\")";
}
} // namespace RcloneKit::LimitedProcess

TEST(LimitedProcess, FoldsEveryEndingIntoOneOutcome)
{
    // The final newline is dropped from the output. Octal 377 and 376 never occur in UTF-8, and
    // such output reads as empty. A signal is reported as 128 plus its number, so KILL gives 137.
    const struct {
        const char* what;
        QString program;
        QString script;
        Outcome outcome;
    } rows[] = {
        {"a program that is not there", u"/nonexistent/program"_s, {}, Outcome::wouldNotStart()},
        {"one line and a clean exit", u"/bin/sh"_s, u"echo 'ferrow 1.4.0'"_s,
         Outcome::finished(0, u"ferrow 1.4.0"_s)},
        {"standard error only", u"/bin/sh"_s, u"echo 'no display' >&2; exit 3"_s,
         Outcome::finished(3, u"no display"_s)},
        {"both, output first", u"/bin/sh"_s, u"echo out; echo err >&2"_s,
         Outcome::finished(0, u"out\nerr"_s)},
        {"bytes that are no UTF-8", u"/bin/sh"_s, u"printf '\\377\\376'"_s, Outcome::finished(0, {})},
        {"ended by a signal", u"/bin/sh"_s, u"kill -KILL $$"_s, Outcome::finished(128 + 9, {})},
    };
    for (const auto& row : rows) {
        const QStringList arguments = row.script.isEmpty() ? QStringList() : QStringList{u"-c"_s, row.script};
        EXPECT_EQ(runTask(LimitedProcess::run(row.program, arguments, 30s)), row.outcome) << row.what;
    }
}

TEST(LimitedProcess, AProgramThatEndsIsDoneEvenIfAChildStillHoldsItsOutput)
{
    // Were the end of the output awaited, this would run into the limit and read as too slow.
    const Outcome outcome =
        runTask(LimitedProcess::run(u"/bin/sh"_s, {u"-c"_s, u"sleep 300 & echo $!"_s}, 20s), 30s);
    const qint64 child = outcome.output.toLongLong();
    // toLongLong() gives 0 for text that is no number, and kill() with 0 would signal the test's
    // own process group.
    if (child > 0)
        ::kill(pid_t(child), SIGKILL);
    EXPECT_EQ(outcome.kind, Outcome::Kind::finished);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_GT(child, 0);
}

TEST(LimitedProcess, StopsAProgramWhoseTimeRunsOutEvenIfItIgnoresTheRequest)
{
    // With exec, sleep takes the shell's place and a TERM ends it; the second script ignores TERM,
    // so only a KILL can stop it.
    for (const QString& script : {u"exec sleep 300"_s, u"trap '' TERM; sleep 300"_s}) {
        auto clock = std::make_shared<ManualClock>();
        // The injected clock runs ten seconds a tick, whenever the run started its wait on it.
        QTimer tick;
        // One tick covers the whole limit, and further ticks serve any later wait on the same
        // clock.
        QObject::connect(&tick, &QTimer::timeout, [clock] { clock->advance(10s); });
        tick.start(10);
        EXPECT_EQ(runTask(LimitedProcess::run(u"/bin/sh"_s, {u"-c"_s, script}, 10s, {}, clock), 30s),
                  Outcome::tooSlow())
            << script.toStdString();
    }
    // No time at all stops the program at once.
    EXPECT_EQ(runTask(LimitedProcess::run(u"/bin/sh"_s, {u"-c"_s, u"exec sleep 300"_s}, 0s), 30s),
              Outcome::tooSlow());
}
