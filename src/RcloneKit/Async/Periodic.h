#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Runs `step` each time `period` has passed on `clock`, until `token` is cancelled: the redraw of
// views whose words follow the time. Never runs `step` at once.
inline QCoro::Task<void> repeatEvery(ContinuousClock& clock, ContinuousClock::Duration period,
                                     CancelToken token, std::function<void()> step)
{
    while (!token.isCancelled()) {
        const bool slept = co_await clock.sleepFor(period, token);
        if (!slept || token.isCancelled())
            co_return;
        step();
    }
}

} // namespace RcloneKit
