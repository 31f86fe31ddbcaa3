#pragma once

#include <QList>
#include <QString>
#include <memory>

namespace RcloneKit {
class TransferJob;
}

namespace Ferrow {

// What the window and the rack read of the transfer queue's jobs, as pure functions of the jobs, so
// that every view counts them the same way.
namespace QueueReads {

using Jobs = QList<std::shared_ptr<RcloneKit::TransferJob>>;

// Jobs outside upload tasks that ended with a warning or a failure or are stalled now.
int problemCount(const Jobs& jobs);
// The summed speed of the running jobs, bytes per second, each counted only from 1 B/s and only while
// it moves (not while rclone tries a lost connection again, while its statistics move nothing, nor
// while it is stalled).
double activeSpeed(const Jobs& jobs);
// Queued or running jobs outside upload tasks (an upload task counts once, by itself).
int activeCount(const Jobs& jobs);
// A finished job of the remote ended with a warning or a failure, and no later run of the same
// transfer went well.
bool hasProblem(const Jobs& jobs, const QString& remote);
// A job other than a deletion reads from or writes to the remote now.
bool isMoving(const Jobs& jobs, const QString& remote);

} // namespace QueueReads

} // namespace Ferrow
