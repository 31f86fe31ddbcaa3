#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// What the settings window needs of the root model, so that it never reaches the root itself: the
// settings it edits, the models a changed setting must reach at once, the reload of the remotes after
// an import and the folder dialog. Models that have not joined this application yet are absent: their
// calls do nothing.
class SettingsHost {
public:
    virtual ~SettingsHost() = default;

    virtual AppSettings& settings() const = 0;
    // Work the window starts and does not await; it ends with the root model, not with the window.
    virtual RcloneKit::TaskOwner& tasks() = 0;
    // One load of the remotes with the configuration the settings name now.
    virtual QCoro::Task<void> reloadRemotes(bool forceAccounts, QSet<QString> recheck) = 0;
    // The desktop's dialog for one folder, opening at `startingAt` when given; none when cancelled.
    virtual std::optional<QString> chooseFolder(const std::optional<QString>& startingAt) = 0;

    // "simultaneousJobs" changed: the queue takes its new limit.
    virtual void applySettings() = 0;
    // "detectAccounts" changed: account detection starts, or stops and forgets what it asked.
    virtual void applyDetectSwitch() {}
    // "keepRcloneUpdated" changed: the rclone updater checks whether it is on.
    virtual void rcloneUpdatesSwitched() {}
    // "keepFerrowUpdated" changed: the application's own update checks follow.
    virtual void appUpdatesSwitched() {}
    // "webControlOn" changed: web control goes online or offline.
    virtual void webControlSwitched() {}
};

} // namespace Ferrow
