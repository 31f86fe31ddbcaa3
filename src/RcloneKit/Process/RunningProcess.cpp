#include "RcloneKit/Process/RunningProcess.h"

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Process/ChildSetup.h"
#include "RcloneKit/Process/ProcessStartError.h"

#include <QProcess>
#include <QTimer>
#include <csignal>
#include <utility>

namespace RcloneKit {

// A drain at shutdown must outlast the stop of a cancelled child, or the work awaiting it is never
// resumed.
static_assert(RunningTimings{}.killAfter + std::chrono::seconds(2) <= TaskOwner::kDrainLimit);

RunningProcess::RunningProcess(Timings timings) : m_process(new QProcess(this)), m_timings(timings) {}

RunningProcess::~RunningProcess()
{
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
    ChildSetup::prepare(*process, environment);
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
    const QByteArray chunk =
        errorPipe ? m_process->readAllStandardError() : m_process->readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    const QStringList lines = (errorPipe ? m_err : m_out).feed(chunk);
    for (const QString& line : lines)
        m_events.push(errorPipe ? ProcessEvent::err(line) : ProcessEvent::out(line));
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
