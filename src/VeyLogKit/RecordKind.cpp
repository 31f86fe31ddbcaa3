/*
 * Turns kinds, drop reasons and send modes into their stored words and holds the rules on urgency
 * and size for each kind. The word tables are indexed by enumerator value, so their order must
 * match the enums in the header.
 */
#include "VeyLogKit/RecordKind.h"

namespace VeyLogKit {

namespace {

constexpr std::array<std::string_view, 8> kKindWords{"launch", "step",    "error", "crash",
                                                     "hang",   "unclean", "exit",  "drop"};

} // namespace

std::string_view word(Kind kind)
{
    return kKindWords[static_cast<std::size_t>(kind)];
}

std::optional<Kind> kindFromWord(std::string_view text)
{
    // Reads the table word uses, so the two stay inverse; unknown text gives none.
    for (std::size_t i = 0; i < kKindWords.size(); ++i)
        if (kKindWords[i] == text)
            return static_cast<Kind>(i);
    return std::nullopt;
}

bool isUrgent(Kind kind)
{
    return kind == Kind::error || kind == Kind::crash || kind == Kind::hang;
}

bool sendsAtOnce(Kind kind)
{
    // An unclean end asks for an early send without joining the urgent lane.
    return isUrgent(kind) || kind == Kind::unclean;
}

std::int64_t sizeLimit(Kind kind)
{
    return kind == Kind::crash || kind == Kind::hang ? 8192 : 1024;
}

std::string_view word(DropWhy why)
{
    static constexpr std::array<std::string_view, 6> words{"full", "age",     "registry",
                                                           "size", "refused", "cap"};
    return words[static_cast<std::size_t>(why)];
}

std::string_view word(SendMode mode)
{
    switch (mode) {
    case SendMode::all:
        return "all";
    case SendMode::errors:
        return "errors";
    case SendMode::off:
        return "off";
    }
    // Reached only by a value outside the enum.
    return "all";
}

} // namespace VeyLogKit
