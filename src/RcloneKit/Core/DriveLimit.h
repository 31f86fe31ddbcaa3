#pragma once

#include <QString>
#include <optional>

namespace RcloneKit {

// The ways Google Drive refuses uploads that rclone passes on in its failure lines, told apart by
// Google's own reason words. Text tests only, so that the transfer engine and speed tuning read a
// failure line the same way.
enum class DriveLimit { daily, storageFull, sharedDriveFiles };

namespace DriveLimits {
// The kind a failure text names. Case-sensitive: the daily limit needs Google's reason word and its
// message together, so the per-minute "rateLimitExceeded" never reads as the daily limit.
std::optional<DriveLimit> of(const QString& text);
// The sentence the user reads.
QString sentence(DriveLimit limit);
} // namespace DriveLimits

namespace QuotaSignals {
// The text mentions a rate limit ("rate limit exceeded", in any letter case).
bool isLimitMessage(const QString& text);
} // namespace QuotaSignals

} // namespace RcloneKit
