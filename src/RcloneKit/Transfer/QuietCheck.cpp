/*
 * Compares each snapshot of the items with the one before it, sleeping one period in between,
 * until two are equal or the cap is reached. The clock, the token and the look are passed in.
 */
#include "RcloneKit/Transfer/QuietCheck.h"

#include <chrono>

namespace RcloneKit::QuietCheck {

QCoro::Task<QuietOutcome> wait(QList<LocalItem> items, ContinuousClock::Duration every,
                               ContinuousClock::Duration upTo, ContinuousClock& clock, CancelToken token,
                               Look look)
{
    if (!look)
        look = [token](QList<LocalItem> chosen) {
            return FolderSnapshot::takeOffMain(std::move(chosen), token);
        };
    const ContinuousClock::Instant start = clock.now();
    FolderSnapshot previous = co_await look(items);
    for (;;) {
        token.check();
        const ContinuousClock::Instant wake = clock.now() + every;
        QCoro::Task<bool> sleeping = clock.sleepUntil(wake, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept)
            throw CancellationError();
        FolderSnapshot next = co_await look(items);
        // A cancellation during the look has to throw, not end as an outcome.
        token.check();
        // The time spent looking counts too. With a 30 s period, a 60 s cap and instant looks,
        // items that keep changing are given up at the second comparison.
        const ContinuousClock::Duration took = clock.now() - start;
        const qint64 waited = std::chrono::duration_cast<std::chrono::seconds>(took).count();
        if (next == previous)
            co_return QuietOutcome::quiet(waited);
        if (took >= upTo)
            co_return QuietOutcome::gaveUp(waited);
        previous = std::move(next);
    }
}

} // namespace RcloneKit::QuietCheck
