#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/Remote.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace Ferrow {

// What a browser panel needs of the root model, so that the panel never reaches the root itself: the
// settings, the rclone in use, the remotes and their account marks, the configuration password prompt
// and the clock its waits run on.
class BrowserHost {
public:
    virtual ~BrowserHost() = default;

    virtual AppSettings& settings() const = 0;
    // None while no rclone is in use.
    virtual std::optional<RcloneKit::RcloneService> service() const = 0;
    virtual const QList<RcloneKit::Remote>& remotes() const = 0;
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
    // The clock of the panel's waits (the slow flag, the bound on reading this computer's disk).
    virtual RcloneKit::ContinuousClock& clock() const = 0;
};

} // namespace Ferrow
