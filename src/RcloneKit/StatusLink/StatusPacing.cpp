/*
 * Pure decisions about when a status link may write. need() weighs the current record against the
 * last one sent and the time of the last try, while retryDelay() and retryDue() turn a count of
 * failures in a row into a wait. Nothing here keeps state or reads a clock, so the caller supplies
 * the times and counts.
 */
#include "RcloneKit/StatusLink/StatusPacing.h"

#include <limits>

namespace RcloneKit::StatusPacing {

Need need(const StatusRecord& record, const std::optional<StatusRecord>& sent, std::optional<double> tried,
          bool failed, double now)
{
    if (isFinal(record.s))
        return Need::final;
    // Without an earlier try the elapsed time is infinite, so each floor below is met at once.
    const double elapsed = tried ? now - *tried : std::numeric_limits<double>::infinity();
    if (!sent)
        return elapsed >= figureFloor ? Need::figures : Need::none;
    if (record.s != sent->s) {
        // A changed word goes out at once; its retry after a failure waits its turn like figures.
        if (!failed)
            return Need::word;
        return elapsed >= figureFloor ? Need::figures : Need::none;
    }
    if (record.s != StatusWord::uploading)
        return elapsed >= quietKeepAlive ? Need::keepAlive : Need::none;
    if (record != *sent && elapsed >= figureFloor)
        return Need::figures;
    return elapsed >= uploadingKeepAlive ? Need::keepAlive : Need::none;
}

bool budgeted(Need need)
{
    return need == Need::figures || need == Need::keepAlive;
}

std::optional<double> retryDelay(int failures)
{
    if (failures <= 0)
        return 0.0;
    if (failures > int(retries.size()))
        return std::nullopt;
    // One failure reads retries[0], 60 s; five read retries[4], 1800 s.
    return retries[std::size_t(failures - 1)];
}

bool retryDue(int failures, std::optional<double> tried, double now)
{
    const std::optional<double> delay = retryDelay(failures);
    if (!delay)
        return false;
    if (!tried)
        return true;
    return now - *tried >= *delay;
}

} // namespace RcloneKit::StatusPacing
