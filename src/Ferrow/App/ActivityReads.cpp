#include "Ferrow/App/ActivityReads.h"

#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Compare/ChecksumCheck.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include <algorithm>

using namespace RcloneKit;

namespace Ferrow::ActivityReads {

namespace {

bool finishedWithProblems(const UploadTask& task)
{
    const std::optional<ChecksumTally>& checksum = task.checksum();
    if (checksum && checksum->hasProblems())
        return true;
    const QStringList problems = task.summary().problems();
    if (problems.isEmpty())
        return false;
    // Rate-limit waits and the like leave a proof of every file standing.
    return !(checksum && checksum->provesEveryFile() && ProvedNotes::onlyNotes(problems, 0));
}

} // namespace

bool countsAsProblem(const UploadTask& task)
{
    using Case = UploadTask::State::Case;
    if (task.answeredBy() && task.state().isEnded())
        return false;
    switch (task.state().is) {
    case Case::waitingConfig:
    case Case::failed:
    case Case::overdue:
    case Case::interrupted:
        return true;
    case Case::uploading:
        return std::ranges::any_of(task.jobs(), [](const std::shared_ptr<TransferJob>& job) {
            return job && job->stalledMinutes();
        });
    case Case::finished:
        return finishedWithProblems(task);
    case Case::scheduled:
    case Case::waitingQuiet:
    case Case::settling:
    case Case::verifying:
    case Case::cancelled:
        return false;
    }
    return false;
}

int problemCount(const QList<UploadTask*>& tasks)
{
    return static_cast<int>(
        std::ranges::count_if(tasks, [](const UploadTask* task) { return task && countsAsProblem(*task); }));
}

bool isNothingMoving(const Work& work)
{
    return work.activeJobs == 0 && work.pendingUploads == 0 && work.comparisons == 0 &&
           !work.speedTestRunning && !work.remotesHidden && !work.clientSwitchRunning &&
           !work.remotesSwitching;
}

bool isIdleForUpdates(const Work& work, std::optional<AppUpdateState::Kind> selfUpdate)
{
    using Kind = AppUpdateState::Kind;
    if (!isNothingMoving(work))
        return false;
    return !selfUpdate || (*selfUpdate != Kind::downloading && *selfUpdate != Kind::installing &&
                           *selfUpdate != Kind::checking);
}

std::optional<UpdateHold> updateHold(int activeJobs, const QList<UploadTask::State>& tasks)
{
    using State = UploadTask::State;
    const auto any = [&tasks](const auto& holds) { return std::ranges::any_of(tasks, holds); };
    if (any([](const State& state) { return state.is == State::Case::overdue; }))
        return UpdateHold::overdueUpload;
    if (activeJobs > 0 || any(&State::isRunning))
        return UpdateHold::transfers;
    if (any([](const State& state) { return state.is == State::Case::scheduled; }))
        return UpdateHold::scheduledUpload;
    return std::nullopt;
}

} // namespace Ferrow::ActivityReads
