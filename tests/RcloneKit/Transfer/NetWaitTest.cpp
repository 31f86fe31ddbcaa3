/*
 * Pins the schedule of NetWait::next, which turns the tries so far, the moment of the first loss,
 * the present moment and a reached flag into the moment of the next try, or nothing to give up. A
 * manual clock supplies each moment, so no test really waits.
 */
#include "RcloneKit/Transfer/NetWait.h"

#include "RcloneKit/Async/ManualClock.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace std::chrono_literals;

TEST(NetWait, WaitsLongerEachTryAndGivesUp)
{
    ManualClock clock;
    const auto since = clock.now();
    clock.advance(30s);
    const auto now = clock.now();
    const struct {
        int tries;
        bool reached;
        std::optional<std::chrono::seconds> after;
    } cases[] = {
        {0, false, 60s}, {1, false, 120s}, {2, false, 300s}, {3, false, std::nullopt},
        {0, true, 60s},  {3, true, 600s},  {4, true, 900s},  {7, true, 900s},
    };
    for (const auto& c : cases) {
        const auto next = NetWait::next(c.tries, since, now, c.reached);
        EXPECT_EQ(next.has_value(), c.after.has_value()) << c.tries << " " << c.reached;
        // A mismatch in has_value is reported above; this guard only keeps both dereferences
        // valid.
        if (next && c.after) {
            EXPECT_EQ(*next - now, *c.after) << c.tries << " " << c.reached;
        }
    }
}

TEST(NetWait, NeverWaitsPastADayAfterTheFirstLoss)
{
    ManualClock clock;
    const auto since = clock.now();
    clock.advance(23h + 55min);
    // A full 900 s wait would end ten minutes past the day, so the answer is cut to since + 24h.
    EXPECT_EQ(NetWait::next(9, since, clock.now(), true), since + 24h);
    clock.advance(5min);
    EXPECT_EQ(NetWait::next(9, since, clock.now(), true), std::nullopt);
    clock.advance(1s);
    EXPECT_EQ(NetWait::next(0, since, clock.now(), true), std::nullopt);
    EXPECT_EQ(NetWait::gaveUp(), "The connection did not come back within 24 hours. Start it again.");
}
