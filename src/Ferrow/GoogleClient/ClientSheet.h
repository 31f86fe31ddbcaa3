#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <span>

namespace Ferrow {

// Which of the own-client sheets the settings window shows; its word is the sheet's identity, so
// opening another one replaces the sheet in place.
enum class ClientSheet { guide, setup, switchAll };

// The words equal the case names, compared exactly as written.
inline std::span<const RcloneKit::EnumWord<ClientSheet>> enumWords(ClientSheet)
{
    using enum ClientSheet;
    static constexpr RcloneKit::EnumWord<ClientSheet> words[] = {
        {guide, "guide"},
        {setup, "setup"},
        {switchAll, "switchAll"},
    };
    return words;
}

} // namespace Ferrow
