#include "RcloneKit/Transfer/NetWait.h"

#include <algorithm>

namespace RcloneKit::NetWait {

QString gaveUp()
{
    return QStringLiteral("The connection did not come back within 24 hours. Start it again.");
}

std::chrono::seconds wait(int tries)
{
    switch (tries) {
    case 0:
        return 60s;
    case 1:
        return 120s;
    case 2:
        return 300s;
    case 3:
        return 600s;
    default:
        return tries < 0 ? 60s : 900s;
    }
}

std::optional<Instant> next(int tries, Instant since, Instant now, bool reached)
{
    if (tries >= triesIfNeverReached && !reached)
        return std::nullopt;
    const Instant deadline = since + giveUpAfter;
    if (now >= deadline)
        return std::nullopt;
    return std::min<Instant>(now + wait(tries), deadline);
}

} // namespace RcloneKit::NetWait
