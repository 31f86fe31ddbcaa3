#pragma once

#include "RcloneKit/Transfer/TransferJob.h"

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

// Uploading with one running job, scheduled for later, finished after three passes.
QList<UploadTask*> sampleTasks(const RcloneKit::WallClock& wall);
// A running download, a queued upload, a finished download, a failed upload and a stopped deletion.
QList<std::shared_ptr<RcloneKit::TransferJob>> sampleJobs();
// Five finished uploads whose checksum words differ: all proved, a rclone problem line, a file that
// differs, none at all.
QList<UploadTask*> sampleVerdicts(const RcloneKit::WallClock& wall);

} // namespace Ferrow::Snapshot
