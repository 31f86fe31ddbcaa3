#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Updates/App/AppUpdateConfig.h"
#include "RcloneKit/Updates/App/AppUpdateFolders.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Replaces the running install folder with the checked copy in "stage", in two processes that take
// turns: the old copy hashes the staged one again, proves it runs and starts it with "--finish-update";
// the new copy waits for the old process to end, changes places with the old install in one step (the
// old one then goes to "Previous.noindex"), relaunches from there with "--after-update" and, when that
// does not stay up, puts the old install back the same way. Renames on one filesystem: at no moment is
// there half a program, or none, in place. Every step writes its note to "update.log"; between the
// two halves the state lives on disk only.
namespace AppHandOver {

struct Result {
    // handedOver: the new copy runs and waits for this process to end. refused: the staged copy or
    // what was started failed a check. failed: the staged copy would not start or take over.
    enum class Kind { handedOver, refused, failed };
    Kind kind = Kind::failed;
    QString why;

    static Result handedOver() { return {Kind::handedOver, {}}; }
    static Result refused(QString why) { return {Kind::refused, std::move(why)}; }
    static Result failed(QString why) { return {Kind::failed, std::move(why)}; }
    bool operator==(const Result&) const = default;
};

// The old copy's half, on the main thread. `currentApp` is the running install folder; `passOn`
// travels unchanged through every launch. The self-check counts its 10 s on `clock` (the boot clock
// when none).
QCoro::Task<Result> start(AppVersion version, QString currentApp, AppUpdateConfig config,
                          AppUpdateFolders folders, QStringList passOn,
                          std::shared_ptr<ContinuousClock> clock = {});

struct FinishTimes {
    // How long the relaunched copy must stay up; how long the old process may take to end. Both count
    // rounds of 0.1 s, not the clock.
    std::chrono::milliseconds stayRunning = std::chrono::seconds(8);
    std::chrono::milliseconds waitForOld = std::chrono::seconds(30);
};

// The new copy's half, blocking its thread; its process has left the old one's session first, so that
// the old process's end does not end it; answers the exit status: 0 when the new version runs (or
// was quit by its user after it started), 1 otherwise.
int finish(const QString& oldApp, qint64 oldPid, const QString& thisApp, const AppUpdateConfig& config,
           const AppUpdateFolders& folders, FinishTimes times = {}, const QStringList& passOn = {});

// Mends an install swap that a killed process left half done: when the record names an install
// folder that is missing and a copy of this program kept for it in a folder of this user's alone, the
// copy goes back in place. Writes its note; the record goes once the install folder stands. At every
// start, before anything looks at the install folder.
void recover(const AppUpdateConfig& config, const AppUpdateFolders& folders);

// Whether the process `pid` has ended: no such process, or a zombie. A table that cannot be read
// counts as the process still running.
bool hasEnded(qint64 pid);

// The version an install folder's app-info.json says, or nothing.
std::optional<AppVersion> installVersion(const QString& install);

} // namespace AppHandOver

} // namespace RcloneKit
