#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/AccountIdentity.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// What the account checks ask of the root model: the remote list and its configuration file, the
// rclone in use, the clocks, the owner of unawaited work, and the meter that follows accounts.
class AccountsHost {
public:
    virtual ~AccountsHost() = default;

    virtual AppSettings& settings() const = 0;
    virtual const QList<RcloneKit::Remote>& remotes() const = 0;
    virtual const QHash<QString, RcloneKit::RemoteFacts>& facts() const = 0;
    virtual std::optional<RcloneKit::AccountIdentity>
    accountIdentity(const RcloneKit::Remote& remote) const = 0;
    // rclone is found and its configuration is open.
    virtual bool accountsMayAsk() const = 0;
    virtual bool clientSwitchRunning() const = 0;
    virtual const QSet<QString>& switching() const = 0;
    virtual std::optional<RcloneKit::RcloneService> service() const = 0;
    virtual RcloneKit::TaskOwner& tasks() = 0;
    virtual RcloneKit::ContinuousClock& clock() const = 0;
    virtual QDateTime now() const = 0;
    // Runs a change after which a remote may sign in as another account, and moves the daily meter's
    // counts from each remote's old account key to its new one.
    virtual void rekeyingQuota(const std::function<void()>& change) = 0;

    // The configuration file's modification time as the last load of the remotes read it, and now.
    virtual std::optional<qint64> configStamp() const = 0;
    virtual void setConfigStamp(std::optional<qint64> stamp) = 0;
    virtual std::optional<qint64> configModified() const = 0;
    virtual bool loadingRemotes() const = 0;
    virtual QCoro::Task<bool> reloadIfConfigChanged() = 0;
};

} // namespace Ferrow
