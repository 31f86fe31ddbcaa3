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
class QSocketNotifier;

namespace RcloneKit {

// When a stop sends SIGTERM and SIGKILL to a long-lived child that still runs, counted from the stop.
struct RunningTimings {
    std::chrono::milliseconds terminateAfter{5000};
    std::chrono::milliseconds killAfter{8000};
};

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
    static QCoro::Task<std::unique_ptr<RunningProcess>> launch(QString executable, QStringList arguments,
                                                               std::optional<QProcessEnvironment> environment,
                                                               Timings timings = RunningTimings());
    ~RunningProcess() override;

    Channel<ProcessEvent>& events() { return m_events; }
    qint64 processIdentifier() const { return m_pid; }
    bool isRunning() const;

    // Interrupt now, terminate and kill later if still running. Any number of calls, before or after
    // the end; only the first signals anything.
    void stop();
    bool wasStopped() const { return m_stopped; }

private:
    explicit RunningProcess(Timings timings);
    void pump(bool errorPipe);
    void deliver(bool errorPipe, const QByteArray& chunk);
    void watchErrors(int fd);
    // Reads what the error pipe holds; `pace` then leaves it unread a moment, so that a child writing
    // a line per file wakes us once per batch of lines rather than once per line.
    void readErrors(bool pace);
    void closeErrors();
    void ended(int code, int how);

    QProcess* m_process = nullptr;
    Timings m_timings;
    Channel<ProcessEvent> m_events;
    LineSplitter m_out;
    LineSplitter m_err;
    qint64 m_pid = 0;
    // The read end of the child's standard error, a pipe of our own; -1 once closed or when QProcess
    // holds it instead.
    int m_errors = -1;
    QSocketNotifier* m_errorNotice = nullptr;
    bool m_stopped = false;
    bool m_ended = false;
};

} // namespace RcloneKit
