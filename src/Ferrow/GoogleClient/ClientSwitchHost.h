#pragma once

#include "Ferrow/Accounts/AccountsModel.h"
#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Accounts/AccountDetector.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/DriveClient.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// What moving Drive remotes to the user's own Google client asks of the root model: the rclone in
// use, the remote list with its Drive clients and account checks, whether anything moves, the
// records and marks of a switch in progress, one account check, the reload after a run, and the
// owner of unawaited work.
class ClientSwitchHost {
public:
    virtual ~ClientSwitchHost() = default;

    virtual AppSettings& settings() const = 0;
    virtual std::optional<RcloneKit::RcloneService> service() const = 0;
    virtual bool isLocked() const = 0;
    virtual const QList<RcloneKit::Remote>& remotes() const = 0;
    virtual const QHash<QString, RcloneKit::RemoteFacts>& facts() const = 0;
    virtual const QHash<QString, RcloneKit::DriveClient>& driveClients() const = 0;
    virtual const QHash<QString, AccountCheck>& accountChecks() const = 0;
    // Nothing is queued, running, scheduled, compared, tested, hidden or switched.
    virtual bool isNothingMoving() const = 0;

    // A switch run goes: the transfer queue holds its jobs meanwhile.
    virtual bool clientSwitchRunning() const = 0;
    virtual void setClientSwitchRunning(bool running) = 0;
    // The launch recovery is putting back what a cut-off switch left; a run would work on the same
    // remotes meanwhile.
    virtual bool recoveringClientSwitch() const = 0;
    // Records "clientSwitchBackups"[backup] = remote and marks both names as switching.
    virtual void beginSwitch(const QString& remote, const QString& backup) = 0;
    // Clears both marks; drops the record unless it is kept for the launch recovery.
    virtual void endSwitch(const QString& remote, const QString& backup, bool keepingRecord) = 0;
    virtual void hide(const QString& remote) = 0;
    virtual void unhide(const QString& remote) = 0;
    // A remote that signs in again is looked up afresh when its last check found its sign-in dead.
    virtual void noteSignInWorks(const QString& remote) = 0;

    // Cancels the running account pass, if any, and resolves once it has ended.
    virtual QCoro::Task<void> endAccountPass() = 0;
    // Which account the remote signs in as now, asked the way the account passes ask, within their
    // per-remote limit. Never throws; a cancel of `cancel` gives the failure `cancelled`.
    virtual QCoro::Task<RcloneKit::Detection> askAccount(RcloneKit::Remote remote,
                                                         RcloneKit::CancelToken cancel) = 0;
    virtual QCoro::Task<void> reloadRemotes(bool forceAccounts, QSet<QString> recheck) = 0;

    virtual RcloneKit::TaskOwner& tasks() = 0;
    virtual Desktop& desktop() = 0;
};

} // namespace Ferrow
