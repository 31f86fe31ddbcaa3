#pragma once

#include "Ferrow/Uploads/UploadHost.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Transfer/UploadSpec.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// The one owner of every upload task for the life of the process: it makes each task, starts one
// runner per task, starts a waiting task at once, cancels, removes and clears ended tasks, saves the
// list after every change and then asks the root model to hold the computer awake while tasks wait
// or run. What a running pass has sent moves with every file: it is kept at most once per
// `figuresEvery`, and every other save takes it along. Lives on the main thread; `listChanged()`
// tells views that the list or a count moved.
class UploadTaskCenter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UploadTaskCenter)

public:
    // The body of one task's run; it ends the task itself and returns when the task has ended.
    // `resuming`: the run goes on after the application ended unexpectedly.
    using Runner =
        std::function<QCoro::Task<void>(UploadTask& task, bool resuming, RcloneKit::CancelToken token)>;
    // Keeps the whole list; a store without a file keeps nothing.
    using Save = std::function<void(const QList<UploadTask*>& tasks)>;

    // The most tasks kept once ended ones can be let go; waiting and running tasks always stay.
    static constexpr int keptTasks = 30;
    static const QSet<QString>& runningStates();

    // `wall` must outlive the center.
    explicit UploadTaskCenter(const RcloneKit::WallClock& wall, QObject* parent = nullptr);
    ~UploadTaskCenter() override;

    // The root model; none while it is gone, and then whatever needs it is skipped.
    void setHost(UploadHost* host) { m_host = host; }
    UploadHost* host() const { return m_host; }
    const RcloneKit::WallClock& wall() const { return m_wall; }
    // The clock `figuresEvery` runs on (the system's until one is set); it must outlive the center.
    void setClock(RcloneKit::ContinuousClock& clock) { m_clock = &clock; }
    // The runner of every launched task; without one a launched task waits where it stands.
    Runner runner;
    Save save = [](const QList<UploadTask*>&) {};
    // Keeps the whole list for the figures of a running pass: on disk soon, and never after a later
    // save. Unset, `save` keeps them.
    Save saveSoon;
    // The figures of a running pass are kept at most this often, by the clock of `setClock`.
    std::chrono::milliseconds figuresEvery{1000};
    // The longest slice of a runner's sleep, and the period of its looks for the configuration file.
    std::chrono::milliseconds tick{1000};
    QList<std::chrono::seconds> reportRetryWaits{std::chrono::seconds(120), std::chrono::seconds(600)};
    std::chrono::seconds reportRetryWaitAtLaunch{60};
    // Asked for permission to post notices when a task is scheduled; a real launch sets it.
    std::function<void()> askPermission = [] {};
    // What a run that was cancelled or stopped by the quit leaves on the remote is put right by
    // this, after its jobs have ended and its state is kept; by default nothing is done. Never fails.
    std::function<QCoro::Task<void>(UploadTask& task, RcloneKit::CancelToken token)> afterStop;
    // After a run that ended the task failed: its notes must not say that the folder is still uploading.
    std::function<QCoro::Task<void>(UploadTask& task, RcloneKit::CancelToken token)> afterFailure;

    // Every task, newest first.
    const QList<UploadTask*>& tasks() const { return m_tasks; }
    UploadTask* task(const QUuid& id) const;
    // Tasks waiting to start or running.
    int pendingCount() const;
    // The earliest start among the scheduled tasks (overdue ones do not count).
    std::optional<QDateTime> nextFire() const;
    bool hasFinished() const;
    bool hasRunner(const QUuid& id) const { return m_runners.contains(id); }

    // Makes a task, starting `after` seconds from now (a negative delay counts as 0) or at once with
    // none; refused by the root model it is listed and kept as failed with the sentence.
    UploadTask* schedule(RcloneKit::UploadSpec spec, std::optional<double> after, bool replacing = false,
                         std::optional<QUuid> waitingFor = std::nullopt);
    // Cuts a wait short, or starts an overdue task.
    void startNow(UploadTask& task);
    void cancel(UploadTask& task);
    // Only an ended task goes.
    void remove(UploadTask& task);
    void clearFinished();
    // Tasks for pictures: nothing is launched or saved. The center takes them.
    void addSamples(const QList<UploadTask*>& tasks);
    // Tasks rebuilt from the store at launch, appended in the order given; nothing is launched or
    // saved here. The center takes them.
    void adopt(const QList<UploadTask*>& tasks) { addSamples(tasks); }
    // Starts the task's runner; the restore passes `resuming` for a run that goes on after a crash.
    void launch(UploadTask& task, bool resuming);
    // Trims the list, saves it and refreshes the awake hold: after every change that must survive a
    // restart.
    void changed();
    // What a running pass has sent moved: kept at once when the last save is `figuresEvery` old, or
    // else when it will be, unless another save takes it along first.
    void figuresChanged();
    // Keeps at once figures that wait for their turn: when a pass's jobs have ended, and at the end.
    void keepFigures();
    // The rclone type of the location's remote; for an alias, the type of what it leads to.
    std::optional<QString> type(const RcloneKit::RemoteLocation& location) const;
    // Cancels every runner and waits until they have ended (quit, tests).
    void drain();
    // The quit: every running task is stopped where it stands and kept in its running state, marked
    // so that the next launch brings it back. Tasks waiting for their start time are left alone.
    void stopForQuit();
    // The running tasks stopForQuit would stop now, each coming back at the next launch.
    int goingOnAfterQuit() const;
    // A task the quit stopped is still putting right what it leaves on the remote.
    bool isStoppingForQuit() const;
    // Whether `later`, finished without problems, answers the problem `earlier` ended with: made
    // no later, it failed, was cut off or finished with problems, and `later` sent every one of
    // its items to the same place.
    static bool answers(const UploadTask& later, const UploadTask& earlier);

signals:
    void listChanged();

private:
    QCoro::Task<void> run(UploadTask* task, bool resuming, RcloneKit::CancelToken token, quint64 serial);
    // Counts a save and notes its moment.
    void saved();
    QCoro::Task<void> keepFiguresAt(RcloneKit::ContinuousClock::Instant due, quint64 serial);
    void take(UploadTask* task);
    // Marks every earlier task whose problem `later` answers.
    void answerEarlier(const UploadTask& later);
    void drop(const QList<UploadTask*>& gone);

    const RcloneKit::WallClock& m_wall;
    UploadHost* m_host = nullptr;
    QList<UploadTask*> m_tasks;
    struct Run {
        RcloneKit::CancelToken token;
        quint64 serial = 0;
    };
    QHash<QUuid, Run> m_runners;
    quint64 m_serial = 0;
    RcloneKit::ContinuousClock* m_clock;
    std::optional<RcloneKit::ContinuousClock::Instant> m_lastSave;
    quint64 m_saves = 0;
    bool m_figuresDue = false;
    RcloneKit::TaskOwner m_owner;
};

} // namespace Ferrow
