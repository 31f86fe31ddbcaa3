#pragma once

#include "RcloneKit/Async/CancelToken.h"

#include <QDateTime>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Wall-clock time: what a person reads on a clock. Stored dates and journal times come from here.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual QDateTime now() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

// A clock that keeps counting while the machine sleeps. Waits of hours (network holds, daily-limit
// holds, quiet waits) run on it, so a night in suspend counts as the night it was.
class ContinuousClock {
public:
    using Duration = std::chrono::nanoseconds;
    // Time since an arbitrary fixed start (boot, for the system clock).
    using Instant = std::chrono::nanoseconds;

    virtual ~ContinuousClock() = default;
    virtual Instant now() const = 0;
    // Resumes at `deadline` (true) or as soon as `token` is cancelled (false).
    virtual QCoro::Task<bool> sleepUntil(Instant deadline, CancelToken token = {}) = 0;

    QCoro::Task<bool> sleepFor(Duration duration, CancelToken token = {});
};

// CLOCK_BOOTTIME with timerfd: Qt's timers run on CLOCK_MONOTONIC, which stops in suspend.
class BootClock final : public ContinuousClock {
public:
    Instant now() const override;
    QCoro::Task<bool> sleepUntil(Instant deadline, CancelToken token = {}) override;
};

// Seconds as a clock duration, for the many limits given in (fractional) seconds.
constexpr ContinuousClock::Duration seconds(double s)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(s * 1e9));
}

} // namespace RcloneKit
