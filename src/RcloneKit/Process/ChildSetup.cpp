#include "RcloneKit/Process/ChildSetup.h"

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <unistd.h>

namespace RcloneKit::ChildSetup {

void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void prepare(QProcess& process, const std::optional<QProcessEnvironment>& environment, int standardOutput,
             int standardError)
{
    ignoreBrokenPipes();
    if (environment)
        process.setProcessEnvironment(*environment);
    else
        process.setProcessEnvironment(QProcessEnvironment(QProcessEnvironment::InheritFromParent));
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec, possibly vfork-like: only async-signal-safe calls.
    process.setChildProcessModifier([parent, standardOutput, standardError] {
        // dup2 leaves the copy open across exec, whatever the original's close-on-exec flag.
        if (standardOutput >= 0 && ::dup2(standardOutput, STDOUT_FILENO) < 0)
            ::_exit(127);
        if (standardError >= 0 && ::dup2(standardError, STDERR_FILENO) < 0)
            ::_exit(127);
        // A run of small files writes a line per file faster than a busy main thread may read them,
        // and rclone waits on a full pipe with its log lock held, every transfer behind it: room for
        // half a second of lines instead of a quarter of a tenth. Refused beyond the system's limit,
        // the pipe keeps its size.
        ::fcntl(STDERR_FILENO, F_SETPIPE_SZ, 1 << 20);
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // We may have died before the death signal was armed.
        if (::getppid() != parent)
            ::_exit(127);
        // An ignored signal stays ignored through exec, and a blocked one stays blocked: we ignore
        // SIGPIPE ourselves, and a Ferrow started from a script with "&" ignores SIGINT, which would
        // make every staged stop of rclone wait for its later step. A caught signal is reset by exec.
        sigset_t reset;
        ::sigemptyset(&reset);
        for (const int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            ::signal(s, SIG_DFL);
            ::sigaddset(&reset, s);
        }
        ::sigprocmask(SIG_UNBLOCK, &reset, nullptr);
    });
}

void signalGroup(QProcess& process, int signal)
{
    if (process.state() != QProcess::Running || process.processId() <= 0)
        return;
    // QProcess has not reaped the child yet, so neither its pid nor its group can have been reused.
    const auto pid = static_cast<pid_t>(process.processId());
    if (::kill(-pid, signal) != 0)
        ::kill(pid, signal);
}

void interrupt(QProcess& process)
{
    signalGroup(process, SIGINT);
}

void killLeftovers(qint64 pid)
{
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

void abandon(QProcess* process)
{
    if (!process)
        return;
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    process->setParent(nullptr);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            process->deleteLater();
    });
    const qint64 pid = process->processId();
    QObject::connect(process, &QProcess::finished, process, [pid] { killLeftovers(pid); });
    signalGroup(*process, SIGKILL);
}

} // namespace RcloneKit::ChildSetup
