#pragma once

#include "Ferrow/Services/Pickers.h"
#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteFacts.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "RcloneKit/Transfer/UploadSpec.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// What a browser panel needs of the root model, so that the panel never reaches the root itself: the
// settings, the rclone in use, the remotes and their account marks, the configuration password prompt,
// the clock its waits run on, and the transfer queue with the rules its downloads and deletions obey.
class BrowserHost {
public:
    virtual ~BrowserHost() = default;

    virtual AppSettings& settings() const = 0;
    // None while no rclone is in use.
    virtual std::optional<RcloneKit::RcloneService> service() const = 0;
    virtual const QList<RcloneKit::Remote>& remotes() const = 0;
    // What the configuration says of each remote, by name.
    virtual const QHash<QString, RcloneKit::RemoteFacts>& facts() const = 0;
    // The panel went to a remote folder outside "Shared with me": the speed test of the remote's kind
    // may measure there. A host without speed tuning keeps nothing.
    virtual void rememberPlace(const QString& /*remote*/, const QString& /*path*/) {}
    // A Google Drive remote of the whole account (not a shared drive, not rooted at a folder).
    virtual bool hasSharedWithMe(const QString& remote) const = 0;
    // The remotes for which hasSharedWithMe holds, in the order of the remotes.
    virtual QStringList remotesWithSharedWithMe() const = 0;
    // The failure of the remote's last account check; none when it has none or it passed.
    virtual std::optional<RcloneKit::AccountFailure>
    accountProblem(const RcloneKit::Remote& remote) const = 0;
    // A listing found the remote's sign-in dead.
    virtual void noteSignInExpired(const QString& remote, const RcloneKit::AccountFailure& why) = 0;
    // A listing of the remote worked: a dead or stale sign-in mark is cleared.
    virtual void noteSignInWorks(const QString& remote) = 0;
    // The remotes whose sign-in was renewed while the application runs.
    virtual const QSet<QString>& renewedSignIns() const = 0;
    // rclone's configuration is locked: asks the user for its password (again, when `wrong`).
    virtual void askForConfigPassword(bool wrong) = 0;
    // The desktop's dialog for one folder, opening at `startingAt` when given; none when cancelled.
    virtual std::optional<QString> chooseFolder(const std::optional<QString>& startingAt) = 0;
    // The desktop's dialog for the files or the folder of an upload, its button titled `prompt`;
    // empty when cancelled.
    virtual QList<QUrl> chooseItems(const std::optional<QString>& startingAt, const QString& prompt,
                                    Pickers::Items items) = 0;
    // The clock of the panel's waits (the slow flag, the bound on reading this computer's disk).
    virtual RcloneKit::ContinuousClock& clock() const = 0;

    // --- transfers ---

    // The one transfer queue: deletions join it, and its finished jobs tell which places changed.
    // None where nothing can transfer (pictures).
    virtual RcloneKit::TransferQueue* transferQueue() const = 0;
    // Queues download plans under the rule for files that are there already.
    virtual void copyKeepingWhatIsThere(const QList<RcloneKit::JobPlan>& plans) = 0;
    // None when the disk of `folder` has room for the entries, else the sentence that says it has not
    // (or that the disk did not answer within the bound); the disk is read off the main thread.
    virtual QCoro::Task<std::optional<QString>> whyNotDownload(QList<RcloneKit::RemoteEntry> entries,
                                                               QString folder) const = 0;
    // The remote places upload tasks are landing into now.
    virtual QList<RcloneKit::RemoteLocation> landingNow() const = 0;
    // Why an upload of the items into the remote place is refused (two items of one name, an item
    // already on its way there), or none; the upload task `except` is left out of the count.
    virtual std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>& items,
                                                const RcloneKit::RemoteLocation& into,
                                                const std::optional<QUuid>& except) const = 0;
    // Hands an upload to the upload task center, to start `after` seconds from now, or at once with
    // none. A refused upload becomes a task that failed with its sentence.
    virtual void scheduleUpload(const RcloneKit::UploadSpec& spec, std::optional<double> after) = 0;
    // Shows or hides the list of transfers.
    virtual void setShowTransfers(bool shown) = 0;
};

} // namespace Ferrow
