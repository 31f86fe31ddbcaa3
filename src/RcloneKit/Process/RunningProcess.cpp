#include "RcloneKit/Process/RunningProcess.h"

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Process/ChildSetup.h"
#include "RcloneKit/Process/ProcessStartError.h"

#include <QProcess>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace RcloneKit {

// A drain at shutdown must outlast the stop of a cancelled child, or the work awaiting it is never
// resumed.
static_assert(RunningTimings{}.killAfter + std::chrono::seconds(2) <= TaskOwner::kDrainLimit);

namespace {

// How long the error pipe is left unread after a read: a run of small files writes a line per file,
// thousands a second, and each read handed the main thread a batch of one or two. The pipe holds a
// megabyte, so the child never waits on it for that long.
constexpr std::chrono::milliseconds kErrorPace{10};
// The most one read of the pipe takes in before its lines are handed on.
constexpr int kReadsPerTurn = 16;

} // namespace

// Reads the child's standard error on a thread of its own: cuts it into lines, has the run's reader
// read them there, and hands them to the main thread in batches. After the child's exit, `drain` takes
// what the pipe holds then and ends: a program the child started that holds the pipe open must not
// hold the end back.
class RunningProcess::ErrorPipe {
public:
    ErrorPipe(int fd, ErrorLineReader reader, RunningProcess* owner)
        : m_fd(fd), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_reader(reader), m_owner(owner)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~ErrorPipe()
    {
        ask(Ask::stop);
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_wake >= 0)
            ::close(m_wake);
    }
    ErrorPipe(const ErrorPipe&) = delete;
    ErrorPipe& operator=(const ErrorPipe&) = delete;

    void drain() { ask(Ask::drain); }

private:
    enum class Ask : int { read, drain, stop };

    void ask(Ask what)
    {
        int now = m_ask.load();
        while (now < int(what) && !m_ask.compare_exchange_weak(now, int(what))) {
        }
        const quint64 one = 1;
        if (m_wake >= 0)
            (void)!::write(m_wake, &one, sizeof one);
    }
    Ask asked() const { return Ask(m_ask.load()); }

    // Waits until the pipe holds something (when `pipeToo`), an ask comes or `timeoutMs` has passed;
    // false once asked to stop. Without a wake-up of its own it looks for asks every 50 ms.
    bool wait(bool pipeToo, int timeoutMs)
    {
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_fd, POLLIN, 0}};
        if (m_wake < 0 && (timeoutMs < 0 || timeoutMs > 50))
            timeoutMs = 50;
        while (asked() == Ask::read) {
            const int got = ::poll(fds, pipeToo ? 2 : 1, timeoutMs);
            if (got < 0 && errno == EINTR)
                continue;
            if (fds[0].revents & POLLIN) {
                quint64 count = 0;
                (void)!::read(m_wake, &count, sizeof count);
            }
            if (got != 0 || !pipeToo || m_wake >= 0)
                break;
        }
        return asked() != Ask::stop;
    }

    void run()
    {
        QByteArray chunk;
        char buffer[65536];
        for (;;) {
            if (!wait(true, -1))
                return;
            const bool draining = asked() == Ask::drain;
            bool over = false;
            chunk.clear();
            for (int reads = 0; draining || reads < kReadsPerTurn; ++reads) {
                const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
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
            const bool last = over || draining;
            QList<ProcessEvent> lines;
            for (QString& line : m_split.feed(chunk)) {
                if (asked() == Ask::stop)
                    return;
                lines.append(event(std::move(line)));
            }
            if (last) {
                if (std::optional<QString> rest = m_split.finish())
                    lines.append(event(std::move(*rest)));
                ::close(std::exchange(m_fd, -1));
            }
            if (!lines.isEmpty() || last) {
                RunningProcess* owner = m_owner;
                QMetaObject::invokeMethod(
                    owner,
                    [owner, lines = std::move(lines), last]() mutable {
                        owner->take(std::move(lines), last);
                    },
                    Qt::QueuedConnection);
            }
            if (last)
                return;
            if (!chunk.isEmpty() && !wait(false, int(kErrorPace.count())))
                return;
        }
    }

    ProcessEvent event(QString line) const
    {
        if (!m_reader)
            return ProcessEvent::err(std::move(line));
        std::shared_ptr<const void> read = m_reader(line);
        return ProcessEvent::read(std::move(line), std::move(read));
    }

    int m_fd;
    int m_wake;
    ErrorLineReader m_reader;
    RunningProcess* m_owner;
    LineSplitter m_split;
    std::atomic<int> m_ask{int(Ask::read)};
    std::thread m_thread;
};

RunningProcess::RunningProcess(Timings timings, ErrorLineReader reader)
    : m_process(new QProcess(this)), m_timings(timings), m_reader(reader)
{}

RunningProcess::~RunningProcess()
{
    // The error pipe's thread is stopped before anything it hands lines to goes.
    m_errors.reset();
    if (m_process) {
        m_process->disconnect(this);
        ChildSetup::abandon(m_process);
    }
}

QCoro::Task<std::unique_ptr<RunningProcess>>
RunningProcess::launch(QString executable, QStringList arguments,
                       std::optional<QProcessEnvironment> environment, Timings timings,
                       ErrorLineReader reader)
{
    std::unique_ptr<RunningProcess> run(new RunningProcess(timings, reader));
    QProcess* process = run->m_process;
    // The child's standard error goes into a pipe of ours, read on a thread of its own. Without one,
    // QProcess reads it on ours.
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
        run->m_errors = std::make_unique<ErrorPipe>(errors[0], reader, self);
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
        m_events.push(!errorPipe ? ProcessEvent::out(line)
                      : m_reader ? ProcessEvent::read(line, m_reader(line))
                                 : ProcessEvent::err(line));
}

void RunningProcess::take(QList<ProcessEvent> lines, bool over)
{
    for (ProcessEvent& line : lines)
        m_events.push(std::move(line));
    if (!over)
        return;
    m_errorsOver = true;
    if (m_end)
        finish();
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
    m_end = how == QProcess::CrashExit ? ProcessEnd::killedBy(code > 0 ? code : SIGKILL)
                                       : ProcessEnd::exited(code);
    if (m_errors && !m_errorsOver) {
        m_errors->drain();
        return;
    }
    finish();
}

void RunningProcess::finish()
{
    if (auto last = m_out.finish())
        m_events.push(ProcessEvent::out(*last));
    if (auto last = m_err.finish())
        m_events.push(m_reader ? ProcessEvent::read(*last, m_reader(*last)) : ProcessEvent::err(*last));
    m_events.push(ProcessEvent::exited(*m_end));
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
