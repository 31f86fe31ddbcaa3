#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Process/ProcessResult.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QProcess;
class QTimer;

namespace RcloneKit {

// When the staged stop of a one-shot child sends each signal.
struct OneShotTimings {
    // A cancel that does not let the child finish: SIGINT at once, SIGTERM after this.
    std::chrono::milliseconds interruptGrace{3000};
    // A cancel that lets the child finish: no SIGINT, SIGTERM after this.
    std::chrono::milliseconds finishGrace{60000};
    // SIGKILL this long after the SIGTERM.
    std::chrono::milliseconds killAfterTerminate{2000};
};

// What to run once and read when it has ended.
struct ProcessSpec {
    QString executable;
    QStringList arguments;
    // Absent: the child inherits our environment. Present: exactly this one.
    std::optional<QProcessEnvironment> environment;
    // Absent: standard input is the null device. Present: written, then closed.
    std::optional<QByteArray> input;
    // How a cancel stops the child: gently (let it finish) or at once.
    bool letFinish = false;
    // A limit of the run's own: when it runs out, the child is stopped as by a cancel without
    // letting it finish, and the result says `timedOut`.
    std::optional<std::chrono::milliseconds> timeLimit;
    // The clock the limit runs on; absent: CLOCK_BOOTTIME, so that time in suspend counts too (a
    // machine that slept through a hung run must not wake to a limit that has not run at all).
    std::shared_ptr<ContinuousClock> clock;
    OneShotTimings timings;
    // Present: every piece of standard output is handed to it as it comes, on the thread of the run,
    // and the result's `standardOutput` stays empty. The child then writes into a file in memory
    // rather than a pipe, which is read every few milliseconds: a program that writes its answer line
    // by line (rclone's lsjson makes two writes per entry) runs about a quarter faster when no reader
    // has to be woken at each write.
    std::function<void(QByteArray)> onOutput;
};

// One child of a one-shot run, on the thread that made it. The completion is called exactly once:
// with the result after the child has ended and its output is read, or with the error (could not
// start, cancelled).
class OneShot final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OneShot)

public:
    using Completion = std::function<void(ProcessResult, std::exception_ptr)>;

    explicit OneShot(QObject* parent = nullptr);
    ~OneShot() override;

    void start(const ProcessSpec& spec, Completion completion);
    // May come before, during or after `start`.
    void cancel(bool letFinish);
    bool isFinished() const { return m_finished; }
    qint64 processId() const;

private:
    void deliver(ProcessResult result, std::exception_ptr error);
    static QCoro::Task<> watchLimit(QPointer<OneShot> self, std::shared_ptr<ContinuousClock> clock,
                                    std::chrono::milliseconds limit, CancelToken done);
    void limitReached();
    void stopInStages(bool letFinish);
    // Hands what the child wrote into its output file since the last look to the output callback.
    void readOutputFile();
    void closeOutputFile();

    QProcess* m_process = nullptr;
    Completion m_completion;
    OneShotTimings m_timings;
    bool m_cancelled = false;
    qint64 m_pid = 0;
    // Cancelled when the run is over, which ends the limit's wait.
    CancelToken m_done;
    std::function<void(QByteArray)> m_onOutput;
    // The child's output file in memory, the bytes of it already handed on, and the timer that looks.
    int m_outputFile = -1;
    qint64 m_outputRead = 0;
    QTimer* m_outputPoll = nullptr;
    bool m_letFinish = false;
    bool m_finished = false;
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_started;
};

} // namespace RcloneKit
