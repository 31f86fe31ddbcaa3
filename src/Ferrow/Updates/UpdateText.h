#pragma once

#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Updates/UpdateState.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace Ferrow {

// Why a downloaded rclone waits before it is installed.
enum class UpdateHold {
    // Transfer jobs are active or an upload task is under way.
    transfers,
    // An upload task waits for its start time.
    scheduledUpload,
    // An upload task missed its start time and is overdue.
    overdueUpload,
};

// The sentences of the rclone updater's state.
namespace UpdateText {
// The status line of the settings page.
QString line(const RcloneKit::UpdateState& state, bool enabled, const QDateTime& now,
             std::optional<UpdateHold> hold);
// The sentence shown while no rclone program is on this computer.
QString missingLine(const RcloneKit::UpdateState& state, bool automatic);
// Where the program in use comes from.
QString source(const RcloneKit::RcloneInstall& install, const std::optional<QString>& chosenPath,
               const QString& resolvedPath);
// Why "Check now" cannot be used now; none when it can.
std::optional<QString> whyCheckIsOff(const RcloneKit::UpdateState& state);
// A fraction as a whole percent: capped at 1, halves away from zero, a negative one as 0.
int percent(double fraction);
} // namespace UpdateText

} // namespace Ferrow
