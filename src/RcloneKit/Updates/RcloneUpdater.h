#pragma once

#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneArch.h"
#include "RcloneKit/Updates/RcloneStore.h"
#include "RcloneKit/Updates/Release.h"
#include "RcloneKit/Updates/UpdateState.h"

#include <QList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Keeps the application's own rclone at the newest release: wakes on a schedule, decides whether a
// check is due, runs one pass at a time, and turns a failed pass into the time of the next attempt.
// Lives on one thread; a pass that suspends lets the next caller in, and the running flag keeps passes
// from overlapping.
class RcloneUpdater {
public:
    enum class Reason {
        // The schedule, and checkIfEnabled.
        automatic,
        // The user's "Check now": ignores the setting while it waits, and lifts a block on the version.
        manual,
    };

    // Thrown inside an automatic pass that finds automatic updates switched off: the pass ends quietly.
    struct SwitchedOff final : std::exception {
        const char* what() const noexcept override { return "Automatic updates were switched off."; }
    };

    // The steps of one pass, from reading the version file to the install. They report through the
    // updater they are given (state, target, record) and throw UpdateFailure, CancellationError or
    // SwitchedOff; `token` is cancelled when the updater stops.
    using Pass = std::function<QCoro::Task<void>(RcloneUpdater& updater, Reason reason, CancelToken token)>;
    // Puts a broken own copy right before the first wait of the loop.
    using Heal = std::function<QCoro::Task<void>(RcloneUpdater& updater)>;
    using OnChange = std::function<QCoro::Task<void>(UpdateState state)>;

    struct Steps {
        Pass pass;
        Heal heal;
    };

    RcloneUpdater(RcloneStore store, UpdateClock clock, UpdateMemory& memory, UpdaterHost host,
                  RcloneArch arch, std::optional<ReleaseSource> source, UpdateSchedule schedule, Steps steps,
                  OnChange onChange);
    RcloneUpdater(const RcloneUpdater&) = delete;
    RcloneUpdater& operator=(const RcloneUpdater&) = delete;
    // Ends the loop and any pass first: their frames point into the updater.
    ~RcloneUpdater();

    // Starts the schedule loop once; a second start does nothing. `immediately` when no rclone was found
    // at launch: the first pass then comes at once instead of after the launch delay.
    void start(bool immediately);
    // Ends the loop, and a pass it is running, at their next wait.
    void stop();
    // One manual pass whatever the setting; returns at once while a pass is running.
    QCoro::Task<void> checkNow();
    // One automatic pass when automatic updates are switched on.
    QCoro::Task<void> checkIfEnabled();

    const UpdateState& state() const { return m_state; }
    bool isRunning() const { return m_running; }
    bool isStarted() const { return m_loop.has_value(); }

    // The install with the highest version; the earlier of equal ones. Nothing for none.
    static std::optional<RcloneInstall> best(const QList<RcloneInstall>& installs);

    // For the pass.
    const RcloneStore& store() const { return m_store; }
    const UpdateClock& clock() const { return m_clock; }
    UpdateMemory& memory() const { return m_memory; }
    const UpdaterHost& host() const { return m_host; }
    RcloneArch arch() const { return m_arch; }
    const std::optional<ReleaseSource>& source() const { return m_source; }
    const UpdateSchedule& schedule() const { return m_schedule; }
    // Sets the state and waits until the application has taken it in.
    QCoro::Task<void> setState(UpdateState state);
    // The version the pass is after, once the version file is read; a blocked failure blocks it.
    void setTarget(QString version) { m_target = std::move(version); }
    const std::optional<QString>& target() const { return m_target; }
    // The progress of a download, from any of the fetcher's reports in any order: shown only while the
    // state is downloading, and never moving the bar back.
    void noteProgress(std::optional<double> fraction);
    // A pass that completed its check clears the retry time of an earlier failure.
    void clearRetry() { m_retryAt.reset(); }
    const std::optional<QDateTime>& retryAt() const { return m_retryAt; }
    // Whether a check is due now, and when the loop wakes next after `now`.
    bool isDue() const;
    QDateTime nextWake(const QDateTime& now) const;

private:
    QCoro::Task<void> loop(QDateTime first, CancelToken token);
    QCoro::Task<void> run(Reason reason, CancelToken token);
    QCoro::Task<void> fail(UpdateFailure failure);
    // False when the wait was cut short.
    QCoro::Task<bool> waitUntil(QDateTime date, CancelToken token) const;
    std::optional<QDateTime> dueAt(const QDateTime& now) const;
    UpdateRecord recordAt(const QDateTime& now) const;

    RcloneStore m_store;
    UpdateClock m_clock;
    UpdateMemory& m_memory;
    UpdaterHost m_host;
    RcloneArch m_arch;
    std::optional<ReleaseSource> m_source;
    UpdateSchedule m_schedule;
    Steps m_steps;
    OnChange m_onChange;

    UpdateState m_state;
    bool m_running = false;
    std::optional<CancelToken> m_loop;
    std::optional<QDateTime> m_retryAt;
    std::optional<QString> m_target;
    // Last, so that it is the first to go: its drain ends every pass while the rest is whole.
    TaskOwner m_tasks;
};

} // namespace RcloneKit
