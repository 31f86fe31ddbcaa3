#pragma once

#include <QString>
#include <optional>

namespace RcloneKit {

// A processor architecture in rclone's own words ("os/arch" of its version answer, release file names).
enum class RcloneArch { arm64, amd64 };

namespace RcloneArchs {
QString raw(RcloneArch arch);
// Exact match with a raw value only.
std::optional<RcloneArch> fromRaw(const QString& word);
// The architecture of a kernel's machine name (uname): aarch64 or arm64 is arm64, anything else amd64.
RcloneArch fromMachine(const QString& machine);
// This machine's architecture.
RcloneArch current();
} // namespace RcloneArchs

} // namespace RcloneKit
