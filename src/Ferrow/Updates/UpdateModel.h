#pragma once

#include "Ferrow/Updates/UpdateText.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Updates/RcloneUpdater.h"
#include "RcloneKit/Updates/UpdatePass.h"

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace Ferrow {

class AppSettings;

// What the rclone updater's face asks of the application.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;
    virtual AppSettings& settings() const = 0;
    // The programs the user named, looked at before the fixed places.
    virtual QStringList extraProgramPaths() const = 0;
    // The fixed places rclone is looked for.
    virtual QStringList rcloneCandidates() const = 0;
    virtual RcloneKit::RcloneLocator::ProbeTimings probeTimings() const = 0;
    // Why a downloaded version has to wait; none when nothing holds it back.
    virtual std::optional<UpdateHold> updateHold() const = 0;
    // Whether the own copy may be replaced now: nothing moves or waits to move.
    virtual bool isIdleForUpdates() const = 0;
    // A new own copy is in place: look for rclone programs again (and, when there was none until now,
    // take the remotes up).
    virtual QCoro::Task<void> rcloneInstalled() = 0;
};

// The updater's record kept in the settings ("rcloneUpdateRecord"): saved at once in memory, written to
// the settings from the event loop.
class UpdateRecordStore final : public RcloneKit::UpdateMemory {
public:
    using Persist = std::function<void(const RcloneKit::UpdateRecord&)>;
    UpdateRecordStore(RcloneKit::UpdateRecord start, Persist persist);
    RcloneKit::UpdateRecord load() const override;
    void save(const RcloneKit::UpdateRecord& record) override;

private:
    mutable std::mutex m_lock;
    RcloneKit::UpdateRecord m_current;
    Persist m_persist;
};

// The rclone updater's face on the application side: builds the updater, hands it what it must learn of
// the application, keeps its last state and record for the views, journals each change of state and
// turns it into sentences. Main thread.
class UpdateModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateModel)

public:
    struct Parts {
        RcloneKit::RcloneStore store;
        std::shared_ptr<RcloneKit::UpdateNetwork> network;
        // The system's clocks when none.
        std::optional<RcloneKit::UpdateClock> clock;
        RcloneKit::UpdateSchedule schedule;
        // rclone's download site; the build's own when none. Without either no updater is made.
        std::optional<RcloneKit::ReleaseSource> source;
        // rclone's release key for the direct download; the build's own when none.
        std::optional<RcloneKit::DirectFetcher::Signing> signing;
        // Tests' fetchers and the clock of the program runs.
        std::function<std::unique_ptr<RcloneKit::ReleaseFetcher>(
            const std::optional<RcloneKit::RcloneInstall>&)>
            makeFetcher;
        std::shared_ptr<RcloneKit::ContinuousClock> programClock;
    };

    // With an updater.
    UpdateModel(UpdateHost& host, Parts parts, QObject* parent = nullptr);
    // Holding a given state and record only, for pictures: nothing starts work.
    UpdateModel(UpdateHost& host, RcloneKit::UpdateState state, RcloneKit::UpdateRecord record,
                QObject* parent = nullptr);
    ~UpdateModel() override;

    const RcloneKit::UpdateState& state() const { return m_state; }
    const RcloneKit::UpdateRecord& record() const { return m_record; }
    RcloneKit::RcloneUpdater* updater() const { return m_updater.get(); }

    // Starts the updater's schedule; `immediately` when no rclone is in use.
    void begin(bool immediately);
    void checkNow();
    // A pass when automatic updates are on.
    void checkIfEnabled();

    QString line(const QDateTime& now) const;
    std::optional<QString> whyCheckIsOff() const { return UpdateText::whyCheckIsOff(m_state); }
    bool isAutomatic() const;

    // Sets the state as the updater tells it; journals "update.rclone" when its journal fields change.
    void setState(RcloneKit::UpdateState state);

signals:
    void changed();

private:
    UpdateHost& m_host;
    RcloneKit::UpdateState m_state;
    RcloneKit::UpdateRecord m_record;
    std::shared_ptr<RcloneKit::UpdateNetwork> m_network;
    std::unique_ptr<UpdateRecordStore> m_memory;
    std::unique_ptr<RcloneKit::RcloneUpdater> m_updater;
    // Last: ends the work it holds while the rest is whole.
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
