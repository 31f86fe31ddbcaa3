/*
 * Derives an error's domain from the part of a step's raw text between its first two dots, and its
 * code from a hash of the whole text.
 */
#include "Ferrow/Diagnostics/DoorRecord.h"

namespace Ferrow {

DoorError::DoorError(FerrowStep step)
{
    const std::string_view raw = FerrowSteps::raw(step);
    const std::size_t first = raw.find('.');
    std::string_view area;
    if (first != std::string_view::npos) {
        const std::size_t second = raw.find('.', first + 1);
        // "a.sync.start" and "a.sync" both give "sync": without a second dot the area runs to the
        // end.
        area = raw.substr(first + 1,
                          second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    }
    domain = first == std::string_view::npos ? std::string("Ferrow.app") : "Ferrow." + std::string(area);
    code = codeOf(raw);
}

std::int64_t DoorError::codeOf(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // Goes through an unsigned byte, as a negative char would be sign-extended and change the
        // hash's high bits.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return static_cast<std::int64_t>(hash % 100000u);
}

} // namespace Ferrow
