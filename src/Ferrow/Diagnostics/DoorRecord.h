#pragma once

// One record of the kit bridge before it reaches the kit: a step, at most 12 fields whose keys and
// words are the bridge's own static texts, and for an error event its stable domain and code.

#include "Ferrow/Diagnostics/FerrowStep.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Ferrow {

struct DoorField {
    struct Int {
        std::int64_t value = 0;
        bool operator==(const Int&) const = default;
    };
    struct Dec {
        double value = 0;
        bool operator==(const Dec&) const = default;
    };
    struct Bool {
        bool value = false;
        bool operator==(const Bool&) const = default;
    };
    // A word of the bridge's vocabulary or one of its fixed words: static text only.
    struct Word {
        std::string_view text;
        bool operator==(const Word&) const = default;
    };
    // Only ever stored by the kit as a salted digest.
    struct Ref {
        std::string text;
        bool operator==(const Ref&) const = default;
    };
    struct Server {
        std::string host;
        std::optional<std::int64_t> port;
        bool operator==(const Server&) const = default;
    };
    using Value = std::variant<Int, Dec, Bool, Word, Ref, Server>;

    std::string_view key; // static text from the key tables
    Value value;

    bool operator==(const DoorField&) const = default;
};

using DoorFields = std::vector<DoorField>;

// The same step always gives the same error identity: "Ferrow.<area>" and a five-digit hash code.
struct DoorError {
    std::string domain;
    std::int64_t code = 0;

    explicit DoorError(FerrowStep step);
    DoorError(std::string errorDomain, std::int64_t errorCode)
        : domain(std::move(errorDomain)), code(errorCode)
    {}
    // FNV-1a (32 bits) of the text's UTF-8 bytes, modulo 100000.
    static std::int64_t codeOf(std::string_view text);

    bool operator==(const DoorError&) const = default;
};

struct DoorRecord {
    FerrowStep step;
    DoorFields fields;
    std::optional<DoorError> error;

    bool operator==(const DoorRecord&) const = default;
};

} // namespace Ferrow
