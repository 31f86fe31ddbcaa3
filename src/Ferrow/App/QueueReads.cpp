#include "Ferrow/App/QueueReads.h"

#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/TransferJob.h"

using namespace RcloneKit;

namespace Ferrow::QueueReads {

namespace {

using Case = TransferJob::State::Case;

bool touches(const TransferJob& job, const QString& remote)
{
    for (const QString& side : {job.plan().source, job.plan().destination})
        if (RemoteLocation::remoteName(side) == remote)
            return true;
    return false;
}

bool endedBadly(const TransferJob& job)
{
    return job.state().is == Case::warning || job.state().is == Case::failed;
}

} // namespace

int problemCount(const Jobs& jobs)
{
    int count = 0;
    for (const auto& job : jobs)
        if (job && !job->belongsToUpload() && (endedBadly(*job) || job->stalledMinutes()))
            ++count;
    return count;
}

double activeSpeed(const Jobs& jobs)
{
    double sum = 0;
    for (const auto& job : jobs)
        if (job && job->state().is == Case::running && job->stats().speed >= 1)
            sum += job->stats().speed;
    return sum;
}

int activeCount(const Jobs& jobs)
{
    int count = 0;
    for (const auto& job : jobs)
        if (job && !job->belongsToUpload() && job->state().isActive())
            ++count;
    return count;
}

bool hasProblem(const Jobs& jobs, const QString& remote)
{
    for (const auto& job : jobs)
        if (job && endedBadly(*job) && touches(*job, remote))
            return true;
    return false;
}

bool isMoving(const Jobs& jobs, const QString& remote)
{
    for (const auto& job : jobs)
        if (job && job->state().is == Case::running && job->plan().kind != JobPlan::Kind::delete_ &&
            touches(*job, remote))
            return true;
    return false;
}

} // namespace Ferrow::QueueReads
