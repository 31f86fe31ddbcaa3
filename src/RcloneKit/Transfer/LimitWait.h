#pragma once

#include "RcloneKit/Async/Clock.h"

#include <QString>
#include <chrono>
#include <optional>

namespace RcloneKit {

// When a job held by Google's daily upload limit tries again, and when it gives up. Moments are on
// the continuous clock, like the connection holds.
namespace LimitWait {

using Instant = ContinuousClock::Instant;
using namespace std::chrono_literals;

// The longest hold, counted from the first hit.
inline constexpr std::chrono::seconds giveUpAfter = 90'000s;

// "Google's daily upload limit did not free up within 25 hours. Run it again later."
QString gaveUp();

// 15 minutes after the first hit, 30 after the second, then every hour; never before the account is
// back under its cap (`backUnder`, when known) and never after the 25 hours. None once they are over.
std::optional<Instant> next(int tries, Instant since, Instant now, std::optional<Instant> backUnder);

} // namespace LimitWait

} // namespace RcloneKit
