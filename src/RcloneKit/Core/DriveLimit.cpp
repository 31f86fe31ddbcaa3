#include "RcloneKit/Core/DriveLimit.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

std::optional<DriveLimit> DriveLimits::of(const QString& text)
{
    if (text.contains("userRateLimitExceeded"_L1) && text.contains("User rate limit exceeded."_L1))
        return DriveLimit::daily;
    if (text.contains("teamDriveFileLimitExceeded"_L1))
        return DriveLimit::sharedDriveFiles;
    if (text.contains("storageQuotaExceeded"_L1) || text.contains("quotaExceeded"_L1))
        return DriveLimit::storageFull;
    return std::nullopt;
}

QString DriveLimits::sentence(DriveLimit limit)
{
    switch (limit) {
    case DriveLimit::daily:
        return u"Google's daily upload limit for this account was reached."_s;
    case DriveLimit::storageFull:
        return u"The Google Drive is full. Free up space or add storage, then run it again."_s;
    case DriveLimit::sharedDriveFiles:
        return u"The shared drive holds as many files as Google allows. Use another shared drive."_s;
    }
    return {};
}

bool QuotaSignals::isLimitMessage(const QString& text)
{
    return text.contains("rate limit exceeded"_L1, Qt::CaseInsensitive);
}

} // namespace RcloneKit
