#include "Ferrow/StatusViews/JobLook.h"

namespace Ferrow {

using Case = RcloneKit::TransferJob::State::Case;

JobLook JobLook::of(const RcloneKit::TransferJob& job, const QDateTime& wallNow,
                    RcloneKit::ContinuousClock::Instant now)
{
    JobLook look;
    look.plan = job.plan();
    look.state = job.state();
    look.stats = job.stats();
    look.stalledMinutes = job.stalledMinutes();
    look.held = job.waitsToTryAgain();
    look.hold = RcloneKit::HoldState::of(job, wallNow, now);
    look.googleSaidStop = job.googleSaidStop();
    look.kept = job.kept();
    look.crashResumes = job.crashResumes();
    look.landedBytes = job.ledger().landedBytes();
    look.sentAgainCount = job.ledger().sentAgainCount();
    look.connectionLost = job.connectionLost();
    look.thrownAway = job.bytesThrownAway();
    look.elapsed = job.elapsed();
    look.hasPlanned = job.planned().has_value();
    return look;
}

namespace {

StatusGroup groupOf(Case state, bool stalled)
{
    if (state == Case::warning || state == Case::failed || stalled)
        return StatusGroup::needsYou;
    if (state == Case::queued)
        return StatusGroup::waiting;
    if (state == Case::running)
        return StatusGroup::moving;
    return StatusGroup::finished;
}

} // namespace

StatusGroup statusGroup(const JobLook& look)
{
    return groupOf(look.state.is, look.isStalled());
}

StatusGroup statusGroup(const RcloneKit::TransferJob& job)
{
    return groupOf(job.state().is, job.stalledMinutes().has_value());
}

} // namespace Ferrow
