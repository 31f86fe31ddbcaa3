#pragma once

// What web control reads and asks of the root model: the remotes and their words, the daily meters,
// the upload tasks and the queue, and the settings. The root model answers it; tests may give their own.

#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Remotes/AccountIdentity.h"
#include "RcloneKit/Remotes/RackPlan.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/LocalItem.h"
#include "RcloneKit/Transfer/MeterFigures.h"
#include "RcloneKit/Transfer/TransferQueue.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace Ferrow {

class WebControlApp {
public:
    virtual ~WebControlApp() = default;

    virtual AppSettings& settings() const = 0;
    virtual const QList<RcloneKit::Remote>& remotes() const = 0;
    // Hidden while their setup or a client switch works on them.
    virtual const QSet<QString>& hiddenRemotes() const = 0;
    // Whether what the remote stores may land on this computer's own disks (a `local` remote, or a
    // chain of aliases, crypt, union and the other wrappers that ends on one or cannot be followed):
    // the page may neither see it nor upload into it.
    virtual bool writesHere(const RcloneKit::Remote& remote) const = 0;
    virtual std::optional<QString> scope(const RcloneKit::Remote& remote) const = 0;
    virtual std::optional<RcloneKit::AccountIdentity>
    accountIdentity(const RcloneKit::Remote& remote) const = 0;
    virtual QString label(const QString& remote) const = 0;
    // The sidebar's units, in its order.
    virtual QList<RcloneKit::RackUnit> rackUnits() const = 0;
    virtual std::optional<RcloneKit::MeterFigures> meterFigures(const QString& account, qint64 cap,
                                                                const QDateTime& at) const = 0;
    virtual const std::optional<RcloneKit::RcloneInstall>& install() const = 0;
    virtual UploadTaskCenter* uploadTasks() const = 0;
    virtual RcloneKit::TransferQueue* transferQueue() const = 0;
    virtual std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>& items,
                                                const RcloneKit::RemoteLocation& into,
                                                const std::optional<QUuid>& except = std::nullopt) const = 0;
};

} // namespace Ferrow
