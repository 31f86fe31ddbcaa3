#pragma once

#include "RcloneKit/Util/EnumWords.h"

namespace RcloneKit {

// The user's standing answer for a copy that met files of the same name at its destination: keep them
// for now and ask, overwrite them, or leave them and count them as kept. Stored by its word.
enum class ClashPolicy { ask, replace, keep };

inline std::span<const EnumWord<ClashPolicy>> enumWords(ClashPolicy)
{
    using enum ClashPolicy;
    static constexpr EnumWord<ClashPolicy> words[] = {{ask, "ask"}, {replace, "replace"}, {keep, "keep"}};
    return words;
}

} // namespace RcloneKit
