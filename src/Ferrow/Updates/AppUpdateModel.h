#pragma once

#include "Ferrow/Updates/AppUpdateSettings.h"
#include "Ferrow/Updates/AppUpdateState.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Updates/App/AppHandOver.h"
#include "RcloneKit/Updates/App/AppManifest.h"
#include "RcloneKit/Updates/App/AppStager.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace RcloneKit {
class UpdateNetwork;
}

namespace Ferrow {

// What the self-update asks of the application around it.
class AppUpdateHost {
public:
    virtual ~AppUpdateHost() = default;
    // The setting "keepFerrowUpdated".
    virtual bool keepsFerrowUpdated() const = 0;
    // Nothing moves, no update of rclone or of Ferrow is under way, no password prompt is open.
    virtual bool isIdleForAppUpdate() const = 0;
    // The same, leaving out the self-update's own state.
    virtual bool isIdleForOwnHandOver() const = 0;
    // The new copy waits for this process to end: quit without asking.
    virtual void quitForHandOver() = 0;
};

// Whether the person at this computer is using Ferrow: whether it is the active application, and the
// seconds since the last input of any kind reached the session, where the desktop tells.
class IdleSense {
public:
    virtual ~IdleSense() = default;
    virtual bool isActiveApplication() const = 0;
    virtual std::optional<double> secondsSinceInput() const = 0;
};

// The loop that keeps this copy of Ferrow current: shortly after launch and then every half hour it
// fetches the signed manifest from the mirrors, has a newer version downloaded, checked and staged,
// and once the application has been quiet for a while hands over to it and quits. Main thread.
class AppUpdateModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppUpdateModel)

public:
    using Fetched = std::variant<RcloneKit::AppManifest, RcloneKit::AppUpdateRefusal>;
    struct Parts {
        AppUpdateSettings settings;
        std::shared_ptr<RcloneKit::UpdateNetwork> network;
        RcloneKit::AppUpdateConfig config;
        // This copy's version.
        QString current;
        // The boot clock and the system's wall clock when none.
        std::shared_ptr<RcloneKit::ContinuousClock> clock;
        std::shared_ptr<RcloneKit::WallClock> wall;
        std::shared_ptr<IdleSense> idle;
        // The process's arguments: "--update-testrun" travels on when production checks are off.
        QStringList arguments;
        // The steps that reach mirrors and run programs; the real ones when none.
        std::function<QCoro::Task<Fetched>(QUrl)> fetch;
        std::function<QCoro::Task<RcloneKit::AppStager::Result>(RcloneKit::AppManifest,
                                                                RcloneKit::AppStager::Progress)>
            stage;
        std::function<QCoro::Task<RcloneKit::AppHandOver::Result>(RcloneKit::AppVersion, QStringList)>
            handOver;
    };

    AppUpdateModel(AppUpdateHost* host, Parts parts, QObject* parent = nullptr);
    // A model in the given state for pictures: nothing runs.
    AppUpdateModel(AppUpdateState state, QString current, bool waiting, QObject* parent = nullptr);
    ~AppUpdateModel() override;

    const AppUpdateState& state() const { return m_state; }
    bool installWhenIdle() const { return m_installWhenIdle; }
    const QString& current() const { return m_current; }
    bool isOn() const { return !m_host || m_host->keepsFerrowUpdated(); }
    bool isWorking() const { return m_working; }
    std::optional<AppUpdateBanner> banner() const
    {
        return AppUpdateText::banner(m_state, m_installWhenIdle);
    }
    QString line() const;

    void begin();
    void switchChanged();
    void checkNow();
    void restartNow();
    void updateOnRequest();

    // One step of the loop; the loop runs it every second.
    QCoro::Task<void> tick();

    // At launch, before any window: first puts back a copy a killed swap left out of its place, then
    // hands over to a version an earlier run staged, when it is newer than this copy, not the one put
    // aside, in a stage of this user's alone, and this copy can replace itself. True when the new copy
    // now waits for this process, which must then exit with status 0.
    using HandOverNow = std::function<RcloneKit::AppHandOver::Result(RcloneKit::AppVersion)>;
    static bool applyStagedAtLaunch(bool enabled, const AppUpdateSettings& settings, const QString& current,
                                    const HandOverNow& handOver);

    // The journal's fields of a change of state: none when the words are the same.
    static QList<std::pair<QString, QString>> journalFields(const AppUpdateState& from,
                                                            const AppUpdateState& to, const QString& version);

signals:
    void changed();

private:
    using Instant = RcloneKit::ContinuousClock::Instant;

    void setState(AppUpdateState state);
    QCoro::Task<void> loop(RcloneKit::CancelToken token);
    QCoro::Task<void> check();
    QCoro::Task<void> handle(RcloneKit::AppManifest manifest, AppUpdateState before, bool haveWaiting);
    QCoro::Task<void> install();
    bool hostIdle() const { return !m_host || m_host->isIdleForAppUpdate(); }
    Instant now() const { return m_clock->now(); }
    QDateTime wallNow() const { return m_wall->now(); }
    RcloneKit::AppStager::Progress progressReport();

    AppUpdateHost* m_host = nullptr;
    std::optional<Parts> m_parts;
    AppUpdateState m_state;
    bool m_installWhenIdle = false;
    QString m_current;
    std::shared_ptr<RcloneKit::ContinuousClock> m_clock;
    std::shared_ptr<RcloneKit::WallClock> m_wall;
    std::optional<RcloneKit::CancelToken> m_loop;
    bool m_working = false;
    Instant m_nextCheck = Instant::max();
    Instant m_idleFrom{};
    std::optional<RcloneKit::AppVersion> m_waiting;
    Instant m_noInstallBefore = Instant::min();
    // Last: ends the work it holds while the rest is whole.
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
