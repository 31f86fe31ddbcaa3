/*
 * Checks how the text of a refusal from Google Drive is sorted into the limits the program tells
 * apart, and that ordinary rate limiting is not taken for one. The same table row goes through two
 * functions whose answers differ on purpose: DriveLimits::of settles on a limit or none, while
 * QuotaSignals::isLimitMessage judges the wording alone. The sentence for each limit is then
 * compared in full.
 */
#include "RcloneKit/Core/DriveLimit.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

TEST(DriveLimit, TellsGooglesRefusalsApart)
{
    const QString daily = u"googleapi: Error 403: User rate limit exceeded., userRateLimitExceeded"_s;
    // Holds both "Quota exceeded" and rateLimitExceeded, yet must match neither function: the
    // blank keeps it from being quotaExceeded, and the joined code is not the spoken phrase.
    const QString perMinute =
        u"googleapi: Error 403: Quota exceeded for quota metric 'Queries' and limit 'Queries per minute' of "
        "service 'drive.googleapis.com', rateLimitExceeded"_s;
    struct Case {
        QString text;
        std::optional<DriveLimit> limit;
        bool limitMessage;
    };
    // The daily limit needs the sentence and its code together; either one alone gives no limit.
    // Codes match by exact case, the phrase "rate limit exceeded" in any. Where two codes meet,
    // daily goes before sharedDriveFiles, and that before storageFull.
    const Case cases[] = {
        {u"Failed to copy: "_s + daily, DriveLimit::daily, true},
        {u"googleapi: Error 403: userRateLimitExceeded"_s, std::nullopt, false},
        {u"User rate limit exceeded."_s, std::nullopt, true},
        {u"googleapi: Error 403: The user's Drive storage quota has been exceeded., storageQuotaExceeded"_s,
         DriveLimit::storageFull, false},
        {u"quotaExceeded"_s, DriveLimit::storageFull, false},
        {u"QuotaExceeded"_s, std::nullopt, false},
        {u"teamDriveFileLimitExceeded, storageQuotaExceeded"_s, DriveLimit::sharedDriveFiles, false},
        {daily + u" teamDriveFileLimitExceeded"_s, DriveLimit::daily, true},
        {perMinute, std::nullopt, false},
        {u"RATE LIMIT EXCEEDED"_s, std::nullopt, true},
        {u"Rate Limit Exceeded"_s, std::nullopt, true},
        {QString(), std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriveLimits::of(c.text), c.limit) << c.text.toStdString();
        EXPECT_EQ(QuotaSignals::isLimitMessage(c.text), c.limitMessage) << c.text.toStdString();
    }
    EXPECT_EQ(DriveLimits::sentence(DriveLimit::daily),
              u"Google's daily upload limit for this account was reached."_s);
    EXPECT_EQ(DriveLimits::sentence(DriveLimit::storageFull),
              u"The Google Drive is full. Free up space or add storage, then run it again."_s);
    EXPECT_EQ(DriveLimits::sentence(DriveLimit::sharedDriveFiles),
              u"The shared drive holds as many files as Google allows. Use another shared drive."_s);
}
