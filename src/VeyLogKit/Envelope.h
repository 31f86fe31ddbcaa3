#pragma once

// The facts that say which session of which installation of which application a record belongs to,
// written once per session: into the header of every chunk file and at the head of every request to
// the log intake, so that no record repeats them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace VeyLogKit {

enum class Channel { dev, testflight, release };

std::string_view word(Channel channel);
std::optional<Channel> channelFromWord(std::string_view word);
// The channel of the running application. Linux has no store receipt that could tell a test build
// from a release, so this is always `release`; only the kit's caller can choose `dev`.
Channel detectChannel();

struct Envelope {
    std::string app;   // application slug
    std::string ver;   // application version
    std::string build; // build number
    Channel chan = Channel::release;
    std::string plat;    // "linux", or one of the platforms the intake also files
    std::string os;      // operating-system version
    std::string model;   // device model
    std::string lang;    // language tag
    std::string iid;     // install identifier, 32 hexadecimal digits, kept across sessions
    std::string sid;     // session identifier, 16 hexadecimal digits, new for each session
    std::int64_t t0 = 0; // session start, milliseconds since 1970

    bool operator==(const Envelope&) const = default;

    // One line of JSON without spaces, members in a fixed order, "sv" (the format, 1) first.
    std::string json() const;
    // Whether every field passes its grammar rule. A field is never repaired here: an envelope that
    // fails keeps the session from opening a store.
    bool isValid() const;
};

} // namespace VeyLogKit
