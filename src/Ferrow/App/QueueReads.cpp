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
    // rclone's speed is an average that fades for minutes after a connection is lost or a run stalls;
    // the rows show none then, and neither does the sum.
    for (const auto& job : jobs)
        if (job && job->state().is == Case::running && job->stats().speed >= 1 && !job->connectionLost() &&
            !job->standsStill() && !job->stalledMinutes())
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
    // The same transfer run again (Run again, or the same items sent to the same place) that went well
    // answers an earlier one that did not.
    const auto answered = [&](qsizetype at) {
        const JobPlan& bad = jobs.at(at)->plan();
        for (qsizetype later = at + 1; later < jobs.size(); ++later) {
            const auto& job = jobs.at(later);
            if (job && job->state().is == Case::done && job->plan().kind == bad.kind &&
                job->plan().source == bad.source && job->plan().destination == bad.destination)
                return true;
        }
        return false;
    };
    for (qsizetype at = 0; at < jobs.size(); ++at) {
        const auto& job = jobs.at(at);
        if (job && endedBadly(*job) && touches(*job, remote) && !answered(at))
            return true;
    }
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
