// A Ferrow started from a script with "&" ignores SIGINT, and an ignored signal survives exec: every
// child must still get the stop signals with their default actions, or each staged stop waits for
// its later step.

#include "RcloneKit/Process/OneShot.h"
#include "RcloneKit/Process/ProcessRunner.h"
#include "support/QtMessageGuard.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/Spin.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// What a shell's `trap '' INT TERM HUP QUIT` leaves a program it starts: the stop signals ignored;
// SIGHUP and SIGQUIT blocked as well, as a program reading its signals from a descriptor has them.
// Undone when the test ends.
class InheritedSignals {
public:
    InheritedSignals()
    {
        for (int i = 0; i < 4; ++i)
            ::sigaction(kStopSignals[i], nullptr, &m_old[i]);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        for (int i = 0; i < 4; ++i)
            ::sigaction(kStopSignals[i], &ignore, nullptr);
        sigset_t blocked;
        ::sigemptyset(&blocked);
        ::sigaddset(&blocked, SIGHUP);
        ::sigaddset(&blocked, SIGQUIT);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &m_oldMask);
    }
    ~InheritedSignals()
    {
        ::pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
        for (int i = 0; i < 4; ++i)
            ::sigaction(kStopSignals[i], &m_old[i], nullptr);
    }
    InheritedSignals(const InheritedSignals&) = delete;
    InheritedSignals& operator=(const InheritedSignals&) = delete;

private:
    struct sigaction m_old[4] = {};
    sigset_t m_oldMask;
};

// The signal mask of one line of /proc/<pid>/status ("SigIgn:\t0000000000000001").
quint64 mask(const QString& status, const QString& line)
{
    for (const QString& l : status.split(u'\n')) {
        if (l.startsWith(line + u':'))
            return l.mid(line.size() + 1).trimmed().toULongLong(nullptr, 16);
    }
    ADD_FAILURE() << "no " << line.toStdString() << " line";
    return ~quint64(0);
}

} // namespace

TEST(ChildSignals, EveryChildGetsTheStopSignalsWithTheirDefaults)
{
    FerrowTest::QtMessageGuard guard;
    InheritedSignals inherited;
    ProcessSpec spec;
    spec.executable = u"/bin/cat"_s;
    spec.arguments = {u"/proc/self/status"_s};
    const QString status = runTask(ProcessRunner::run(spec)).stdoutText();
    const quint64 ignored = mask(status, u"SigIgn"_s);
    const quint64 blocked = mask(status, u"SigBlk"_s);
    for (const int s : kStopSignals) {
        const quint64 bit = quint64(1) << (s - 1);
        EXPECT_EQ(ignored & bit, 0u) << strsignal(s) << " is ignored in the child";
        EXPECT_EQ(blocked & bit, 0u) << strsignal(s) << " is blocked in the child";
    }
}

// rclone waiting on a pipe nobody writes (as `config create` waits for an answer) ends at the
// interrupt of a staged stop, not at its later steps.
class ChildSignalsOnRclone : public FerrowTest::BothRclones {};

TEST_P(ChildSignalsOnRclone, TheInterruptOfAStagedStopEndsRclone)
{
    FerrowTest::QtMessageGuard guard;
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"never-written"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    InheritedSignals inherited;
    ProcessSpec spec;
    spec.executable = program();
    spec.arguments = {u"--config"_s, dir.filePath(u"rclone.conf"_s), u"cat"_s, fifo};
    // Long later steps: a child that ignores the interrupt is still running when the test looks.
    spec.timings = {5s, 5s, 5s};
    OneShot shot;
    std::optional<ProcessResult> result;
    shot.start(spec, [&](ProcessResult r, std::exception_ptr) { result = std::move(r); });
    QTimer::singleShot(200ms, &shot, [&] { shot.cancel(false); });
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return result.has_value(); }, 3s)) << "still running";
    EXPECT_EQ(result->signal, SIGINT);
}

FERROW_ON_BOTH_RCLONES(ChildSignalsOnRclone);
