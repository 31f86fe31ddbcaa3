#pragma once

// Every duration of web control in one value, and the notes the engine gives whoever watches it. The
// application uses the standard values; tests shorten nothing but drive a manual clock instead.

#include "RcloneKit/Async/Clock.h"

#include <QString>
#include <optional>
#include <variant>

namespace RcloneKit {

struct WebControlTiming {
    using Duration = ContinuousClock::Duration;

    // The online phase's heartbeat.
    Duration heartbeat = seconds(30);
    // The online phase's publishing tick.
    Duration tick = seconds(2);
    // A stream with no event for longer than this is dead, looked at every `streamCheck`.
    Duration streamIdle = seconds(90);
    Duration streamCheck = seconds(15);
    // A healthy stream is opened afresh after this long.
    Duration reopen = seconds(3000);
    Duration pairingLife = seconds(600);
    Duration pairingCheck = seconds(60);
    Duration tidy = seconds(60);
    // The first and the longest wait of the main loop's backoff and of stream watching.
    Duration backoffStart = seconds(1);
    Duration backoffCap = seconds(300);
    // A stream that lived this long starts its backoff afresh when it breaks.
    Duration streamLived = seconds(60);
    // The daily meters change with every byte sent; they are written at most this often.
    Duration meters = seconds(10);
    // The longest the goodbye may hold up a stop.
    Duration quitWait = seconds(2);
    // The wait after the service refused this computer.
    Duration unavailableRetry = seconds(60);
    Duration pairingRetry = seconds(3);
    // How long one identity token is reused, in seconds.
    double tokenLife = 3000.0;

    static const WebControlTiming standard;

    friend bool operator==(const WebControlTiming&, const WebControlTiming&) = default;
};

inline const WebControlTiming WebControlTiming::standard{};

// A note for the engine's observer.
struct WebControlEvent {
    // A web command got an answer.
    struct Command {
        QString id;
        std::optional<QString> type;
        QString state;
        std::optional<QString> message;
        friend bool operator==(const Command&, const Command&) = default;
    };
    // An event stream broke; the next try comes after `wait` (plus a little jitter).
    struct StreamBroken {
        ContinuousClock::Duration wait;
        friend bool operator==(const StreamBroken&, const StreamBroken&) = default;
    };
    // An event stream ended without a fault and is opened again.
    struct StreamsReopened {
        friend bool operator==(const StreamsReopened&, const StreamsReopened&) = default;
    };

    std::variant<Command, StreamBroken, StreamsReopened> kind;

    friend bool operator==(const WebControlEvent&, const WebControlEvent&) = default;
};

} // namespace RcloneKit
