#pragma once

#include <QtGlobal>
#include <chrono>
#include <optional>

namespace Ferrow {

// The timing rules of the main-thread watchdog, apart from its thread so that they can be run on
// made-up instants. A probe is sent to the main thread; one that is out for `limit` gives one
// "stalling" line, and when it comes back late, one "stalled" line with the whole delay. Instants
// come from a clock that stops while the computer sleeps, so a suspend is never measured as a stall.
struct StallWatch {
    using Instant = std::chrono::nanoseconds;

    struct Ping {
        Instant posted{0};
        std::optional<Instant> answered;
        // A stalling line has been written for this probe.
        bool told = false;
        // At some tick while the probe was out, the application mattered to the user.
        bool mattered = false;
        bool operator==(const Ping&) const = default;
    };

    // What the user could notice of a freeze: the application is in front, can be seen, or is
    // keeping the computer awake for work it does.
    struct Seen {
        bool active = false;
        bool visible = false;
        bool busy = false;
        bool matters() const { return active || visible || busy; }
        bool operator==(const Seen&) const = default;
    };

    struct Action {
        enum class Kind { nothing, stalling, stalled };
        Kind kind = Kind::nothing;
        // The wait in whole milliseconds.
        qint64 ms = 0;
        bool mattered = false;
        bool operator==(const Action&) const = default;
    };

    struct Tick {
        Action action;
        // A new probe is to be sent to the main thread.
        bool post = false;
        bool operator==(const Tick&) const = default;
    };

    std::optional<Ping> ping;
    Instant limit = std::chrono::seconds(3);

    Tick tick(Instant now, bool matters);
};

} // namespace Ferrow
