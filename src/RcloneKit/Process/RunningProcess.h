#pragma once

#include "RcloneKit/Async/Channel.h"
#include "RcloneKit/Process/LineSplitter.h"
#include "RcloneKit/Process/ProcessResult.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QProcess;

namespace RcloneKit {

// When a stop sends SIGTERM and SIGKILL to a long-lived child that still runs, counted from the stop.
struct RunningTimings {
    std::chrono::milliseconds terminateAfter{5000};
    std::chrono::milliseconds killAfter{8000};
};

// Reads one line of a child's standard error into what the run's consumer needs, or null to pass it
// over. Runs on the thread that reads the pipe, so it must be safe on any thread.
using ErrorLineReader = std::shared_ptr<const void> (*)(const QString& line);

// A long-lived child (transfers, checks, sign-ins) whose output arrives line by line while it runs.
// `events()` yields every stdout and stderr line in order per pipe, then exactly one exit, then ends;
// nothing is ever dropped. Lives on the thread that launched it (the main thread, so the child's
// death signal is tied to a thread that lasts).
class RunningProcess final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunningProcess)

public:
    using Timings = RunningTimings;

    // Starts the program; throws ProcessStartError when it cannot be started.
    // Its standard error is read on a thread of its own, where `reader`, when given, reads every line
    // (`ProcessEvent::read`): a child writing a line per file would otherwise leave a block per file
    // on the main thread's heap, scattered among blocks that outlive the run.
    static QCoro::Task<std::unique_ptr<RunningProcess>> launch(QString executable, QStringList arguments,
                                                               std::optional<QProcessEnvironment> environment,
                                                               Timings timings = RunningTimings(),
                                                               ErrorLineReader reader = nullptr);
    ~RunningProcess() override;

    Channel<ProcessEvent>& events() { return m_events; }
    qint64 processIdentifier() const { return m_pid; }
    bool isRunning() const;

    // Interrupt now, terminate and kill later if still running. Any number of calls, before or after
    // the end; only the first signals anything.
    void stop();
    bool wasStopped() const { return m_stopped; }

private:
    class ErrorPipe;

    RunningProcess(Timings timings, ErrorLineReader reader);
    void pump(bool errorPipe);
    void deliver(bool errorPipe, const QByteArray& chunk);
    // Lines the error pipe's thread read; `over` once it has read its last.
    void take(QList<ProcessEvent> lines, bool over);
    void ended(int code, int how);
    // The exit, once every line before it is in.
    void finish();

    QProcess* m_process = nullptr;
    Timings m_timings;
    Channel<ProcessEvent> m_events;
    LineSplitter m_out;
    // Standard error when QProcess reads it (no pipe of our own could be made).
    LineSplitter m_err;
    ErrorLineReader m_reader = nullptr;
    qint64 m_pid = 0;
    // The child's standard error, a pipe of our own read on its own thread; none when QProcess reads it.
    std::unique_ptr<ErrorPipe> m_errors;
    bool m_errorsOver = false;
    // The child's end, held until the error pipe's last lines are in.
    std::optional<ProcessEnd> m_end;
    bool m_stopped = false;
    bool m_ended = false;
};

} // namespace RcloneKit
