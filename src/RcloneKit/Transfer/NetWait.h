#pragma once

#include "RcloneKit/Async/Clock.h"

#include <QString>
#include <chrono>
#include <optional>

namespace RcloneKit {

// When a transfer job tries again after the connection to the storage service was lost, and when it
// gives up. Moments are on the continuous clock, so a machine asleep for a night counts that night.
namespace NetWait {

using Instant = ContinuousClock::Instant;
using namespace std::chrono_literals;

// The longest wait for the connection, counted from the first loss.
inline constexpr std::chrono::seconds giveUpAfter = 86'400s;
// A job that never reached the far end gives up after this many waits.
inline constexpr int triesIfNeverReached = 3;
// When the network comes back, a held job's next try is set this long after that moment.
inline constexpr std::chrono::seconds settle = 10s;
// A run that keeps going this long after a connection loss was seen is stopped.
inline constexpr std::chrono::seconds stuckAfter = 600s;

// "The connection did not come back within 24 hours. Start it again."
QString gaveUp();

// The wait after `tries` waits so far: 1, 2, 5, 10, then every 15 minutes.
std::chrono::seconds wait(int tries);

// The moment of the next try, or none to give up. `since` is the first loss; `reached` whether the
// far end was reached at least once.
std::optional<Instant> next(int tries, Instant since, Instant now, bool reached);

} // namespace NetWait

} // namespace RcloneKit
