#include "RcloneKit/Process/RunningProcess.h"

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Process/ChildSetup.h"
#include "RcloneKit/Process/ProcessStartError.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace RcloneKit {

// A drain at shutdown must outlast the stop of a cancelled child, or the work awaiting it is never
// resumed.
static_assert(RunningTimings{}.killAfter + std::chrono::seconds(2) <= TaskOwner::kDrainLimit);

namespace {

// How long the error pipe is left unread after a read: a run of small files writes a line per file,
// thousands a second, and each read woke the main thread for one of them. The pipe holds a megabyte,
// so the child never waits on it for that long.
constexpr std::chrono::milliseconds kErrorPace{10};
// The most one turn of the loop reads before it lets other work in.
constexpr int kReadsPerTurn = 16;

} // namespace

RunningProcess::RunningProcess(Timings timings) : m_process(new QProcess(this)), m_timings(timings) {}

RunningProcess::~RunningProcess()
{
    closeErrors();
    if (m_process) {
        m_process->disconnect(this);
        ChildSetup::abandon(m_process);
    }
}

QCoro::Task<std::unique_ptr<RunningProcess>>
RunningProcess::launch(QString executable, QStringList arguments,
                       std::optional<QProcessEnvironment> environment, Timings timings)
{
    std::unique_ptr<RunningProcess> run(new RunningProcess(timings));
    QProcess* process = run->m_process;
    // The child's standard error goes into a pipe of ours, which we can leave unread a moment; QProcess
    // offers no pause. Without one, QProcess reads it as before.
    int errors[2] = {-1, -1};
    if (::pipe2(errors, O_CLOEXEC) != 0 || ::fcntl(errors[0], F_SETFL, O_NONBLOCK) != 0) {
        for (const int fd : errors)
            if (fd >= 0)
                ::close(fd);
        errors[0] = errors[1] = -1;
    }
    ChildSetup::prepare(*process, environment, -1, errors[1]);
    if (errors[1] >= 0)
        process->setStandardErrorFile(QProcess::nullDevice());
    process->setProgram(executable);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());

    AsyncEvent launched;
    bool failed = false;
    QString failure;
    QObject::connect(process, &QProcess::started, &launched, [&launched] { launched.setSoon(); });
    QObject::connect(process, &QProcess::errorOccurred, &launched, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        failed = true;
        failure = process->errorString();
        launched.setSoon();
    });
    RunningProcess* self = run.get();
    QObject::connect(process, &QProcess::readyReadStandardOutput, self, [self] { self->pump(false); });
    QObject::connect(process, &QProcess::readyReadStandardError, self, [self] { self->pump(true); });
    QObject::connect(process, &QProcess::finished, self,
                     [self](int code, QProcess::ExitStatus how) { self->ended(code, how); });

    process->start(QIODevice::ReadOnly);
    // The child has its copy, or never started: ours would only keep the pipe from ending.
    if (errors[1] >= 0) {
        ::close(errors[1]);
        run->watchErrors(errors[0]);
    }
    co_await launched.wait();
    if (failed)
        throw ProcessStartError(failure);
    run->m_pid = process->processId();
    co_return run;
}

bool RunningProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void RunningProcess::pump(bool errorPipe)
{
    deliver(errorPipe, errorPipe ? m_process->readAllStandardError() : m_process->readAllStandardOutput());
}

void RunningProcess::deliver(bool errorPipe, const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    const QStringList lines = (errorPipe ? m_err : m_out).feed(chunk);
    for (const QString& line : lines)
        m_events.push(errorPipe ? ProcessEvent::err(line) : ProcessEvent::out(line));
}

void RunningProcess::watchErrors(int fd)
{
    m_errors = fd;
    m_errorNotice = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_errorNotice, &QSocketNotifier::activated, this, [this] { readErrors(true); });
}

void RunningProcess::readErrors(bool pace)
{
    if (m_errors < 0)
        return;
    QByteArray chunk;
    bool over = false;
    char buffer[65536];
    for (int reads = 0; !pace || reads < kReadsPerTurn; ++reads) {
        const ssize_t got = ::read(m_errors, buffer, sizeof buffer);
        if (got > 0) {
            chunk.append(buffer, qsizetype(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more for now, or the pipe's end (every writer gone) or a fault: then it is done.
        over = got == 0 || errno != EAGAIN;
        break;
    }
    deliver(true, chunk);
    if (over) {
        closeErrors();
    } else if (pace && !chunk.isEmpty()) {
        m_errorNotice->setEnabled(false);
        QTimer::singleShot(kErrorPace, this, [this] {
            if (m_errorNotice)
                m_errorNotice->setEnabled(true);
        });
    }
}

void RunningProcess::closeErrors()
{
    delete m_errorNotice;
    m_errorNotice = nullptr;
    if (m_errors >= 0)
        ::close(m_errors);
    m_errors = -1;
}

void RunningProcess::ended(int code, int how)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_stopped)
        ChildSetup::killLeftovers(m_pid);
    // Whatever the child wrote before it died is still in the pipes: read it before the end.
    pump(false);
    pump(true);
    // All the child wrote is in the pipe by now; a program it started that holds the pipe open must
    // not hold the end back, so what comes later is not waited for.
    readErrors(false);
    closeErrors();
    if (auto last = m_out.finish())
        m_events.push(ProcessEvent::out(*last));
    if (auto last = m_err.finish())
        m_events.push(ProcessEvent::err(*last));
    const ProcessEnd end = how == QProcess::CrashExit ? ProcessEnd::killedBy(code > 0 ? code : SIGKILL)
                                                      : ProcessEnd::exited(code);
    m_events.push(ProcessEvent::exited(end));
    m_events.close();
}

void RunningProcess::stop()
{
    // rclone reads a second interrupt as "exit at once", skipping the clean-up the first one began
    // (the partial file of a copy under way): the first stop's terminate and kill stand for all.
    if (std::exchange(m_stopped, true) || !isRunning())
        return;
    ChildSetup::interrupt(*m_process);
    QTimer::singleShot(m_timings.terminateAfter, this, [this] {
        if (isRunning())
            ChildSetup::signalGroup(*m_process, SIGTERM);
    });
    QTimer::singleShot(m_timings.killAfter, this, [this] {
        if (isRunning())
            ChildSetup::signalGroup(*m_process, SIGKILL);
    });
}

} // namespace RcloneKit
