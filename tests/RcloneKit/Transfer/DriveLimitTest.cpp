/*
 * Checks how Google's refusals are told apart by their text, and when a job held up by the daily
 * limit tries again. Each text goes through both DriveLimits::of and QuotaSignals::isLimitMessage,
 * because the two can answer differently. LimitWait::next is given the current time as an
 * argument, so its whole schedule is checked without waiting.
 */
#include "RcloneKit/Transfer/DriveLimit.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(DriveLimit, TellsGooglesRefusalsApart)
{
    // Holds both the sentence and the reason word. Either one alone does not make a daily limit,
    // as the second and third rows show.
    const QString daily = u"googleapi: Error 403: User rate limit exceeded., userRateLimitExceeded"_s;
    // Speaks of an exceeded quota and ends in rateLimitExceeded, yet must count neither as a limit
    // nor as a limit message.
    const QString perMinute =
        u"googleapi: Error 403: Quota exceeded for quota metric 'Queries' and limit 'Queries per minute' of "
        "service 'drive.googleapis.com', rateLimitExceeded"_s;
    struct Case {
        QString text;
        std::optional<DriveLimit> limit;
        bool limitMessage;
    };
    // Reason words are matched by exact case, so "QuotaExceeded" alone is nothing, while the limit
    // message is found in any case. When a text holds several reasons, daily goes before
    // sharedDriveFiles, and that goes before storageFull.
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

TEST(LimitWait, WaitsLongerEachTimeButNotPastTwentyFiveHours)
{
    using Instant = LimitWait::Instant;
    // Instant takes plain hours, so it is a duration and not a clock's time point. At 1000 h,
    // going back 26 h still leaves a positive value.
    const Instant now = 1000h;
    struct Case {
        const char* what;
        int tries;
        Instant since;
        std::optional<Instant> backUnder;
        std::optional<Instant> next;
    };
    // The deadline is 25 h after since. At 24 h 50 min only 10 minutes are left, so a wait of 60
    // minutes and a backUnder 5 h away are both cut to now + 10 min. 90000 s is exactly 25 h,
    // where no time is left and the result is empty. A backUnder can lengthen the wait but not
    // shorten it.
    const Case cases[] = {
        {"the first wait", 0, now, std::nullopt, now + 15min},
        {"the second", 1, now, std::nullopt, now + 30min},
        {"the third", 2, now, std::nullopt, now + 60min},
        {"later ones", 7, now, std::nullopt, now + 60min},
        {"a negative count", -1, now, std::nullopt, now + 60min},
        {"back under the cap later than the wait", 0, now, now + 3h, now + 3h},
        {"back under the cap sooner than the wait", 0, now, now + 5min, now + 15min},
        {"the last try falls on the deadline", 2, now - 24h - 50min, std::nullopt, now + 10min},
        {"so does a far back-under", 0, now - 24h - 50min, now + 5h, now + 10min},
        {"at the deadline it gives up", 0, now - 90000s, std::nullopt, std::nullopt},
        {"and after it", 0, now - 26h, now + 1h, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LimitWait::next(c.tries, c.since, now, c.backUnder), c.next) << c.what;
    EXPECT_EQ(LimitWait::gaveUp(),
              u"Google's daily upload limit did not free up within 25 hours. Run it again later."_s);
}
