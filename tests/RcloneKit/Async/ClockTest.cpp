#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/Channel.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/RunTask.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::runTask;

TEST(ManualClock, WakesSleepersInDeadlineOrderAsTimeMoves)
{
    ManualClock clock;
    std::vector<int> order;
    auto sleeper = [&](std::chrono::seconds d, int tag) -> QCoro::Task<void> {
        const bool reached = co_await clock.sleepFor(d);
        EXPECT_TRUE(reached);
        order.push_back(tag);
    };
    auto a = sleeper(3600s, 1);
    auto b = sleeper(60s, 2);
    auto c = sleeper(24h, 3);
    EXPECT_EQ(clock.sleepers(), 3u);
    clock.advance(59s);
    EXPECT_TRUE(order.empty());
    clock.advance(2h);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    clock.advance(22h);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(clock.now(), 2h + 22h + 59s);
}

TEST(ManualClock, MovesWallClockAlong)
{
    ManualClock clock;
    const QDateTime start = clock.wall().now();
    clock.advance(90min);
    EXPECT_EQ(start.secsTo(clock.wall().now()), 5400);

    // Steps finer than the wall clock's milliseconds, and sleepers woken on the way, add up.
    int woken = 0;
    auto sleeper = [&]() -> QCoro::Task<void> {
        while (co_await clock.sleepFor(700us))
            ++woken;
    };
    auto task = sleeper();
    for (int i = 0; i < 4000; ++i)
        clock.advance(250us);
    EXPECT_EQ(woken, 1428);
    EXPECT_EQ(start.msecsTo(clock.wall().now()), 5400 * 1000 + 1000);

    const QDateTime moved(QDate(2030, 1, 1), QTime(12, 0), QTimeZone::utc());
    clock.setWall(moved);
    clock.advance(1500us);
    clock.advance(1500us);
    EXPECT_EQ(moved.msecsTo(clock.wall().now()), 3);
}

TEST(ManualClock, SleeperThatSleepsAgainWakesWithinOneAdvance)
{
    ManualClock clock;
    int rounds = 0;
    auto loop = [&]() -> QCoro::Task<void> {
        while (co_await clock.sleepFor(10s))
            if (++rounds == 5)
                co_return;
    };
    auto task = loop();
    clock.advance(1min);
    EXPECT_EQ(rounds, 5);
}

TEST(ManualClock, CancelEndsSleepEarly)
{
    ManualClock clock;
    CancelToken token;
    std::optional<bool> result;
    auto sleeper = [&]() -> QCoro::Task<void> { result = co_await clock.sleepFor(1h, token); };
    auto task = sleeper();
    token.cancel();
    QCoreApplication::processEvents();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(BootClock, SleepsAndIsCancelledEarly)
{
    BootClock clock;
    const auto before = clock.now();
    EXPECT_TRUE(runTask(clock.sleepFor(20ms)));
    EXPECT_GE(clock.now() - before, 20ms);

    CancelToken token;
    QTimer::singleShot(10, [token] { token.cancel(); });
    const auto start = clock.now();
    EXPECT_FALSE(runTask(clock.sleepFor(1h, token)));
    EXPECT_LT(clock.now() - start, 10s);
}

TEST(CancelToken, CallbacksRunOnceAndChildrenFollowTheParent)
{
    CancelToken parent;
    int calls = 0;
    parent.onCancel([&] { ++calls; });
    const quint64 removed = parent.onCancel([&] { calls += 100; });
    parent.remove(removed);
    CancelToken kid = parent.child();
    EXPECT_FALSE(kid.isCancelled());
    parent.cancel();
    parent.cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(kid.isCancelled());
    EXPECT_THROW(kid.check(), CancellationError);
    // Registering on a cancelled token runs at once.
    parent.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

TEST(Channel, DeliversInOrderThenEndsWhenClosed)
{
    Channel<int> channel;
    std::vector<int> got;
    bool ended = false;
    auto reader = [&]() -> QCoro::Task<void> {
        while (auto v = co_await channel.next())
            got.push_back(*v);
        ended = true;
    };
    auto task = reader();
    for (int i = 0; i < 1000; ++i)
        channel.push(i);
    QCoreApplication::processEvents();
    channel.push(1000);
    channel.close();
    channel.push(2000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ended);
    ASSERT_EQ(got.size(), 1001u);
    EXPECT_EQ(got.back(), 1000);
}
