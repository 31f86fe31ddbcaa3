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
        // Named before it is awaited: g++ 12 keeps the token copied for a call awaited in a loop on
        // the stack of the turn that made it.
        QCoro::Task<bool> sleeping = clock.sleepFor(period, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept || token.isCancelled())
            co_return;
        step();
    }
}

} // namespace RcloneKit
