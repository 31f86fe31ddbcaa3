#pragma once

#include "Ferrow/Updates/AppUpdateState.h"
#include "Ferrow/Updates/UpdateText.h"
#include "Ferrow/Uploads/UploadTask.h"

#include <QList>
#include <optional>

namespace Ferrow {

// What the window, the updaters and the client switch read of the upload tasks and the rest of the
// model's work, as pure functions, so that every reader counts the same way. The jobs' own terms are
// QueueReads'.
namespace ActivityReads {

// The task shows as one problem: it waits for rclone.conf, failed, missed its start time or was cut
// off; it uploads with a stalled job; or it finished with problems its checksums do not outweigh.
// Its jobs are not counted besides it, and an ended task whose problem a later upload of the same
// items answered counts no more.
bool countsAsProblem(const UploadTask& task);
int problemCount(const QList<UploadTask*>& tasks);

// Everything that keeps the application from being idle, in the order it is asked.
struct Work {
    // Queued or running jobs of the queue, those of upload tasks included.
    int activeJobs = 0;
    // Upload tasks that have not ended.
    int pendingUploads = 0;
    int comparisons = 0;
    bool speedTestRunning = false;
    // Remotes hidden while setup or a client switch works on them.
    bool remotesHidden = false;
    bool clientSwitchRunning = false;
    // Remotes being moved to the user's own Google client.
    bool remotesSwitching = false;
};
bool isNothingMoving(const Work& work);
// Nothing moves, and Ferrow's own update (when this launch has one) is not fetching, installing or
// checking: the moment the own rclone may be replaced.
bool isIdleForUpdates(const Work& work, std::optional<AppUpdateState::Kind> selfUpdate);
// What holds a downloaded rclone back, given the queue's queued and running jobs and the state of every
// upload task: a task that missed its start time, then work under way, then a task scheduled for later.
std::optional<UpdateHold> updateHold(int activeJobs, const QList<UploadTask::State>& tasks);

} // namespace ActivityReads

} // namespace Ferrow
