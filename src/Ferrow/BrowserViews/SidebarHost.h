#pragma once

#include "Ferrow/BrowserViews/SidebarPlan.h"
#include "Ferrow/Rack/RackPieces.h"
#include "Ferrow/Tuning/TuneModel.h"
#include "RcloneKit/Accounts/SignIn.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Remotes/DriveClient.h"
#include "RcloneKit/Remotes/RackPlan.h"
#include "RcloneKit/Transfer/MeterFigures.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// What the sidebar needs of the root model, so that the sidebar never reaches the root itself: the
// remotes with their facts, sign-ins, lamps and daily meters, the launch's state, the clocks its texts
// and its redraw read, and the few operations its menu and footer start.
class SidebarHost {
public:
    virtual ~SidebarHost() = default;

    // --- what the rows show ---

    virtual RcloneKit::RackPlan::Input rackInput() const = 0;
    virtual const QList<RcloneKit::Remote>& remotes() const = 0;
    virtual const QHash<QString, RcloneKit::RemoteFacts>& facts() const = 0;
    virtual const QHash<QString, RcloneKit::DriveClient>& driveClients() const = 0;
    virtual std::optional<QString> scope(const RcloneKit::Remote& remote) const = 0;
    virtual RcloneKit::SignIn signIn(const RcloneKit::Remote& remote) const = 0;
    // problem when a job of the remote ended with a warning or a failure, else moving while one runs.
    virtual LampState lamp(const QString& remote) const = 0;
    virtual std::optional<RcloneKit::MeterFigures> meterFigures(const QString& account, qint64 cap,
                                                                const QDateTime& at) const = 0;
    virtual int dailyLimitGB() const = 0;
    // The avatar of an account's remotes; without the root model, the label's initial.
    virtual std::optional<AvatarSpec> avatar(const QList<RcloneKit::Remote>& remotes,
                                             const QString& label) const
    {
        return SidebarPlan::avatar(remotes, label);
    }
    // The sidebar's groups with the root model's avatars.
    QList<SidebarGroup> groups() const
    {
        return SidebarPlan::groups(rackInput(),
                                   [this](const QList<RcloneKit::Remote>& remotes, const QString& label) {
                                       return avatar(remotes, label);
                                   });
    }

    // --- the launch ---

    // An rclone program is in use.
    virtual bool hasRclone() const = 0;
    // The launch found rclone, the model is ready and rclone's configuration is open (not locked).
    virtual bool ready() const = 0;
    virtual bool loadingRemotes() const = 0;
    // Why the last load of the remotes failed; none when it did not.
    virtual std::optional<QString> remotesError() const { return std::nullopt; }

    // --- time ---

    virtual QDateTime now() const = 0;
    // The clock of the list's periodic redraw.
    virtual RcloneKit::ContinuousClock& clock() const = 0;

    // --- what the menu and the footer start ---

    // Renews the remote's sign-in in a terminal, and says so when none could be opened.
    virtual void signInAgain(const QString& remote) = 0;
    // The files-at-once menu of a remote, and the pin its choice sets (none: automatic).
    virtual TuneModel::PinMenu pinMenu(const RcloneKit::Remote& remote) const = 0;
    virtual void pin(const QString& remote, std::optional<int> filesAtOnce) = 0;
    // The remotes whose last account check failed for a dead, stale or missing sign-in, or because the
    // service refused the client.
    virtual QSet<QString> failedSignIns() const = 0;
    virtual void setRenewedSignIns(const QSet<QString>& names) = 0;
    virtual QCoro::Task<void> reloadRemotes(bool forceAccounts, QSet<QString> recheck) = 0;
    // Work the footer starts and nobody awaits; it runs to its end even when the sidebar goes.
    virtual RcloneKit::TaskOwner& tasks() = 0;
};

} // namespace Ferrow
