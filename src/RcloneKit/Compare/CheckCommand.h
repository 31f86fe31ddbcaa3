#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Compare/ChecksumCheck.h"
#include "RcloneKit/Compare/ChecksumTally.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Transfer/JobPlan.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

struct PlannedFile;

// The checksum proof of one upload plan: the tally and every file's result by its path inside the
// plan's destination (with the plan's report prefix in front).
struct UploadCheck {
    ChecksumTally tally;
    QHash<QString, FileCheck> files;

    // Tallies added, maps merged (the right-hand result wins for a path in both).
    UploadCheck operator+(const UploadCheck& other) const;
    bool operator==(const UploadCheck&) const = default;
};

// rclone's check of a finished upload plan, one way, with a combined report.
namespace CheckCommand {

// None for a plan that is not a plain folder copy ("copy", source, destination). Pure.
std::optional<QStringList> arguments(const RcloneService& service, const JobPlan& plan,
                                     const std::optional<QString>& filesFrom, const QString& combined);
// Runs the check; statistics go to `progress` as they come. A plan that cannot be checked is not run
// and counts its landing places as not checked. Throws the rclone failure when rclone answered for
// no file and exited other than 0, RcloneError::cancelled when cancelled, and the file system's
// failure when a temporary file cannot be made. The temporary files never outlive the call.
QCoro::Task<UploadCheck> check(RcloneService service, JobPlan plan,
                               std::function<void(const TransferStats&)> progress, CancelToken token = {});

// Counts the planned files (as PlannedFiles lists them) the check gave no answer for as kept back,
// since a filter of the user's (--max-size, --exclude, --max-age, --max-depth …) kept them out of the
// upload and out of its check, and names the user's filter flags. Nothing for a check that could not
// run on the plan or that had problems of its own: those explain the gaps. Pure.
void countKeptBack(UploadCheck& check, const QList<PlannedFile>& planned,
                   const std::optional<QString>& prefix, const RcloneSettings& settings);

} // namespace CheckCommand

} // namespace RcloneKit
