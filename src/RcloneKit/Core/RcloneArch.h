#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QString>

namespace RcloneKit {

// A processor architecture in rclone's own words ("os/arch" of its version answer, release file names).
enum class RcloneArch { arm64, amd64 };

inline std::span<const EnumWord<RcloneArch>> enumWords(RcloneArch)
{
    static constexpr EnumWord<RcloneArch> words[] = {
        {RcloneArch::arm64, "arm64"},
        {RcloneArch::amd64, "amd64"},
    };
    return words;
}

namespace RcloneArchs {
// The architecture of a kernel's machine name (uname): aarch64 or arm64 is arm64, anything else amd64.
RcloneArch fromMachine(const QString& machine);
// This machine's architecture.
RcloneArch current();
} // namespace RcloneArchs

} // namespace RcloneKit
