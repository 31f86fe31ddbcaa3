/*
 * Checks when an upload held up by the daily limit is tried again. The wait is 15, 30, then 60
 * minutes; a later back-under time pushes the next try out, and a deadline 25 hours after since
 * cuts it short or ends it with nullopt.
 */
#include "RcloneKit/Transfer/LimitWait.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(LimitWait, WaitsLongerEachTimeButNotPastTwentyFiveHours)
{
    using Instant = LimitWait::Instant;
    // Instants are set as plain durations, so no clock is read, and 1000h leaves room for since to
    // lie 26 hours back.
    const Instant now = 1000h;
    struct Case {
        const char* what;
        int tries;
        Instant since;
        std::optional<Instant> backUnder;
        std::optional<Instant> next;
    };
    // With since 24 h 50 min ago, the deadline is 10 minutes off and wins over a 60-minute wait.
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
