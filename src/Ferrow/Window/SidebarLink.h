#pragma once

#include "Ferrow/App/QueueReads.h"
#include "Ferrow/BrowserViews/SidebarHost.h"

#include <functional>

namespace Ferrow {

class AppModel;
class BrowserModel;

// The sidebar's view of the root model: its remotes, lamps from the queue's jobs, meters and launch
// state, and the renewal of a sign-in, which says so over the remote panel when no terminal opens.
class SidebarLink final : public SidebarHost {
public:
    SidebarLink(AppModel& app, BrowserModel& remote, std::function<QueueReads::Jobs()> jobs);

    RcloneKit::RackPlan::Input rackInput() const override;
    const QList<RcloneKit::Remote>& remotes() const override;
    const QHash<QString, RcloneKit::RemoteFacts>& facts() const override;
    const QHash<QString, RcloneKit::DriveClient>& driveClients() const override;
    std::optional<QString> scope(const RcloneKit::Remote& remote) const override;
    RcloneKit::SignIn signIn(const RcloneKit::Remote& remote) const override;
    LampState lamp(const QString& remote) const override;
    std::optional<RcloneKit::MeterFigures> meterFigures(const QString& account, qint64 cap,
                                                        const QDateTime& at) const override;
    int dailyLimitGB() const override;
    std::optional<AvatarSpec> avatar(const QList<RcloneKit::Remote>& remotes,
                                     const QString& label) const override;
    bool hasRclone() const override;
    bool ready() const override;
    bool loadingRemotes() const override;
    std::optional<QString> remotesError() const override;
    QDateTime now() const override;
    RcloneKit::ContinuousClock& clock() const override;
    void signInAgain(const QString& remote) override;
    TuneModel::PinMenu pinMenu(const RcloneKit::Remote& remote) const override;
    void pin(const QString& remote, std::optional<int> filesAtOnce) override;
    QSet<QString> failedSignIns() const override;
    void setRenewedSignIns(const QSet<QString>& names) override;
    QCoro::Task<void> reloadRemotes(bool forceAccounts, QSet<QString> recheck) override;
    RcloneKit::TaskOwner& tasks() override;

private:
    AppModel& m_app;
    BrowserModel& m_remote;
    std::function<QueueReads::Jobs()> m_jobs;
};

} // namespace Ferrow
