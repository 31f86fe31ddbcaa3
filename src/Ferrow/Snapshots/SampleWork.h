#pragma once

#include "RcloneKit/Compare/ChecksumTally.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "RcloneKit/Transfer/UploadSummary.h"

#include <QList>
#include <memory>

namespace Ferrow {
class UploadTask;
}

namespace RcloneKit {
class WallClock;
}

// The upload tasks and transfer jobs of the snapshot scenes: fixed figures, times relative to now, and
// nothing that runs.
namespace Ferrow::Snapshot {

// A plan of `kind` with a fresh id and nothing but its title and places.
RcloneKit::JobPlan samplePlan(RcloneKit::JobPlan::Kind kind, const QString& title, const QString& source,
                              const QString& destination, std::optional<QString> reveal = std::nullopt);
// An upload of one folder with the standard options.
RcloneKit::UploadSpec folderUpload(const QString& folder, const RcloneKit::RemoteLocation& destination);
// A checksum tally by MD5 with these counts.
RcloneKit::ChecksumTally md5Tally(int matched, int differ = 0, int missing = 0);
// A pass with these counts and nothing else.
RcloneKit::PassResult samplePass(qint64 transferred, qint64 alreadyThere, qint64 bytes, qint64 errors = 0);

// Uploading with one running job, scheduled for later, finished after three passes.
QList<UploadTask*> sampleTasks(const RcloneKit::WallClock& wall);
// A running download, a queued upload, a finished download, a failed upload and a stopped deletion.
QList<std::shared_ptr<RcloneKit::TransferJob>> sampleJobs();
// Five finished uploads whose checksum words differ: all proved, a rclone problem line, a file that
// differs, none at all.
QList<UploadTask*> sampleVerdicts(const RcloneKit::WallClock& wall);

} // namespace Ferrow::Snapshot
