#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/Remote.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace Ferrow {

class Desktop;

// What a comparison needs of the root model, so that the compare model and sheet never reach the root
// itself: the rclone in use and the remotes, whether a client switch holds remotes, where reports go,
// the count of running comparisons that keeps the computer awake, the owner of work that outlives a
// sheet, and the desktop's folder chooser and file manager.
class CompareHost {
public:
    virtual ~CompareHost() = default;

    virtual AppSettings& settings() const = 0;
    // None while no rclone is in use.
    virtual std::optional<RcloneKit::RcloneService> service() const = 0;
    virtual const QList<RcloneKit::Remote>& remotes() const = 0;
    virtual QStringList remotesWithSharedWithMe() const = 0;
    // Drive remotes are being moved to the user's own Google client: remotes may change under a run.
    virtual bool clientSwitchRunning() const = 0;
    // The remotes (and their backup names) a running client switch holds.
    virtual const QSet<QString>& switching() const = 0;
    // "<data>/Ferrow/Reports"; it need not exist yet.
    virtual QString reportsFolder() const = 0;
    // A comparison began: the count goes up and the computer is kept awake.
    virtual void comparisonStarted() = 0;
    // A comparison ended: the count goes down, never below zero, and the awake hold follows.
    virtual void comparisonEnded() = 0;
    virtual int comparisons() const = 0;
    // Owns a comparison's run, which may outlive its sheet: a run that ends after its sheet closed
    // still writes its report and its end.
    virtual RcloneKit::TaskOwner& tasks() = 0;
    virtual Desktop& desktop() = 0;
    // The desktop's dialog for one folder; none when cancelled.
    virtual std::optional<QString> chooseFolder(const std::optional<QString>& startingAt) = 0;
    // The wall clock of report times.
    virtual QDateTime now() const = 0;
};

} // namespace Ferrow
