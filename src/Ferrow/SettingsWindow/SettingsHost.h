#pragma once

#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Core/RcloneService.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

class AppUpdateModel;
class GoogleClientHost;
class LogSending;
class StatusLinkModel;
class UpdateModel;
class WebControlModel;

// What the settings window needs of the root model, so that it never reaches the root itself: the
// settings it edits, the models a changed setting must reach at once, the reload of the remotes after
// an import and the file dialogs. Models that have not joined this application yet are absent: their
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
    // The desktop's dialog for one file, opening beside `startingAt` when given, its button titled
    // `prompt`; none when cancelled.
    virtual std::optional<QString> chooseFile(const std::optional<QString>& startingAt, const QString& prompt)
    {
        Q_UNUSED(startingAt)
        Q_UNUSED(prompt)
        return std::nullopt;
    }
    // Calls `react` on `context`'s thread whenever something the pages read of the root may be
    // different (the programs found, the one in use, the configuration file), until `context` goes.
    virtual void whenChanged(QObject* context, std::function<void()> react)
    {
        Q_UNUSED(context)
        Q_UNUSED(react)
    }
    // The time the status sentences are told at.
    virtual QDateTime now() const { return QDateTime::currentDateTimeUtc(); }
    // Where the log's folder and reports are shown.
    virtual Desktop& desktop() = 0;
    // The rclone in use, which the options fields ask whether it takes what is typed; none while
    // there is none.
    virtual std::optional<RcloneKit::RcloneService> service() const { return std::nullopt; }

    // --- the Accounts page ---

    // The configuration file rclone reported at the last load of the remotes, found or missing.
    virtual const std::optional<QString>& configFile() const = 0;
    // The daily meter forgets what it counted for every account.
    virtual void clearDailyCounts() {}
    // The launch's log sending; none outside a real launch. Without its uploader (a build without a
    // cloud project) the log cannot leave this computer.
    virtual LogSending* logSending() const { return nullptr; }
    // The own Google client and its sheets; none leaves the page without the Google client block.
    virtual GoogleClientHost* googleClientHost() { return nullptr; }

    // --- the Updates page ---

    // Every rclone program found, ranked, and the one in use.
    virtual const QList<RcloneKit::RcloneInstall>& installs() const = 0;
    virtual const std::optional<RcloneKit::RcloneInstall>& install() const = 0;
    // The updater of the own rclone and Ferrow's own update; none when this launch made none.
    virtual UpdateModel* updates() const { return nullptr; }
    virtual AppUpdateModel* appUpdates() const { return nullptr; }
    // A program picked by hand: false when it is no usable rclone, and nothing changes.
    virtual QCoro::Task<bool> choose(QString path) = 0;
    // Forgets the program picked by hand and uses the best one found.
    virtual QCoro::Task<void> useNewestRclone() = 0;
    // Ferrow may put a newer copy of itself in place now.
    virtual bool isIdleForAppUpdate() const { return true; }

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

    // --- the Web page ---

    // The status links this computer made; none when this launch has none.
    virtual StatusLinkModel* statusLinks() const { return nullptr; }
    // The one web control model; none before web control joins the application.
    virtual WebControlModel* webControl() const { return nullptr; }
};

} // namespace Ferrow
