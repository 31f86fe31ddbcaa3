#include "Ferrow/Diagnostics/StallWatch.h"

namespace Ferrow {

namespace {

qint64 wholeMs(StallWatch::Instant wait)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
}

} // namespace

StallWatch::Tick StallWatch::tick(Instant now, bool matters)
{
    if (!ping) {
        ping = Ping{now, std::nullopt, false, matters};
        return {{}, true};
    }
    ping->mattered = ping->mattered || matters;
    if (!ping->answered) {
        const Instant wait = now - ping->posted;
        if (wait < limit || ping->told)
            return {{}, false};
        ping->told = true;
        return {{Action::Kind::stalling, wholeMs(wait), ping->mattered}, false};
    }
    const Instant delay = *ping->answered - ping->posted;
    const bool mattered = ping->mattered;
    ping = Ping{now, std::nullopt, false, matters};
    if (delay < limit)
        return {{}, true};
    return {{Action::Kind::stalled, wholeMs(delay), mattered}, true};
}

} // namespace Ferrow
