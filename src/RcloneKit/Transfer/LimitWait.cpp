#include "RcloneKit/Transfer/LimitWait.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace RcloneKit {

QString LimitWait::gaveUp()
{
    return u"Google's daily upload limit did not free up within 25 hours. Run it again later."_s;
}

std::optional<LimitWait::Instant> LimitWait::next(int tries, Instant since, Instant now,
                                                  std::optional<Instant> backUnder)
{
    const Instant deadline = since + giveUpAfter;
    if (now >= deadline)
        return std::nullopt;
    const std::chrono::seconds wait = tries == 0 ? 900s : tries == 1 ? 1800s : 3600s;
    Instant candidate = now + wait;
    if (backUnder && *backUnder > candidate)
        candidate = *backUnder;
    return std::min(candidate, deadline);
}

} // namespace RcloneKit
