#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/LocalItem.h"
#include "RcloneKit/Transfer/TransferQueue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace Ferrow {

// What the upload tasks need of the root model, and no more: the root model implements it, and tests
// give a small one of their own.
class UploadHost {
public:
    virtual ~UploadHost() = default;

    // Why these items may not go into that folder now (two items of one name, an item already on its
    // way there); none when they may. The task `except` is left out of the check.
    virtual std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>& items,
                                                const RcloneKit::RemoteLocation& into,
                                                const std::optional<QUuid>& except) const = 0;
    // Holds the computer awake or lets it sleep, as the pending tasks now say.
    virtual void refreshPower() = 0;
    virtual const QList<RcloneKit::Remote>& remotes() const = 0;
    virtual const QHash<QString, RcloneKit::RemoteFacts>& facts() const = 0;
    // How rclone runs now; none while no rclone is in use.
    virtual std::optional<RcloneKit::RcloneService> service() const = 0;
    // The queue the passes hand their copies to.
    virtual RcloneKit::TransferQueue* transferQueue() const = 0;
    virtual AppSettings& settings() const = 0;
};

} // namespace Ferrow
