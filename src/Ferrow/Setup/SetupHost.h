#pragma once

#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"
#include "RcloneKit/Setup/GoogleClient.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// What remote setup asks of the root model: the rclone in use and its lock, the remote list with its
// facts and the names hidden from it, the reload, the own Google client, the upload tasks, the owner
// of unawaited work and the file that notes the sign-ins under way.
class SetupHost {
public:
    virtual ~SetupHost() = default;

    virtual std::optional<RcloneKit::RcloneService> service() const = 0;
    virtual bool isLocked() const = 0;
    virtual AppSettings& settings() const = 0;
    virtual const QList<RcloneKit::Remote>& remotes() const = 0;
    virtual const QHash<QString, RcloneKit::RemoteFacts>& facts() const = 0;
    virtual QCoro::Task<void> reloadRemotes(bool forceAccounts, QSet<QString> recheck) = 0;

    // Names hidden from the lists while a setup or a client switch works on them.
    virtual const QSet<QString>& hiddenRemotes() const = 0;
    virtual void hide(const QString& remote) = 0;
    virtual void unhide(const QString& remote) = 0;
    // After a remote was deleted from rclone's configuration: forgets its hidden mark, account and facts.
    virtual void remoteRemoved(const QString& remote) = 0;

    virtual std::optional<RcloneKit::GoogleClient> googleClient() const = 0;
    // The keyring could not answer the last read of the own client: one may be kept there unknown.
    virtual bool googleClientUnavailable() const = 0;
    // Reads the own client again (Try again); the keyring may ask the user to unlock it.
    virtual QCoro::Task<void> loadGoogleClient() = 0;
    // None where the launch made no upload task center.
    virtual UploadTaskCenter* uploadTasks() const = 0;
    virtual RcloneKit::TaskOwner& tasks() = 0;
    virtual Desktop& desktop() = 0;
    // Where the sign-ins under way are noted for the next launch; none notes nothing.
    virtual std::optional<QString> pendingSignIns() const = 0;
};

} // namespace Ferrow
