#include "RcloneKit/Async/Joins.h"
#include "RcloneKit/Async/AsyncMutex.h"
#include "RcloneKit/Async/Channel.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Async/SingleFlight.h"

#include "support/RunTask.h"
#include "support/Spin.h"

#include <QString>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::runTask;

namespace {

// What one child of a join did: whether its token was cancelled and whether its frame has ended.
struct Trace {
    bool cancelled = false;
    bool ended = false;
};

// Sleeps `seconds` on the clock, then answers `value` (or throws when `value` is negative); records
// a cancellation and the end of its frame in `trace`.
QCoro::Task<int> sleeper(ManualClock& clock, double seconds, int value, Trace& trace, CancelToken token)
{
    struct Ends {
        Trace& trace;
        ~Ends() { trace.ended = true; }
    } ends{trace};
    const bool reached = co_await clock.sleepFor(RcloneKit::seconds(seconds), token);
    if (!reached) {
        trace.cancelled = true;
        throw CancellationError();
    }
    if (value < 0)
        throw std::runtime_error("failed");
    co_return value;
}

JoinChild<int> child(ManualClock& clock, double seconds, int value, Trace& trace)
{
    return [&clock, seconds, value, &trace](CancelToken token) {
        return sleeper(clock, seconds, value, trace, token);
    };
}

// Awaits a started task and says how it ended, so a test can look at the join after each step.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<void> watch(QCoro::Task<T> task, Outcome<T>& out)
{
    try {
        out.value.emplace(co_await std::move(task));
    } catch (...) {
        out.error = std::current_exception();
    }
    out.done = true;
}

} // namespace

TEST(AnyOf, TheFirstToEndWinsAndTheOthersAreCancelledAndAwaitedFirst)
{
    ManualClock clock;
    Trace slow, quick, never;
    Outcome<int> out;
    auto watcher = watch(
        anyOf<int>({child(clock, 10, 1, slow), child(clock, 2, 2, quick), child(clock, 1e6, 3, never)}), out);
    clock.advance(1s);
    EXPECT_FALSE(out.done);
    clock.advance(1s);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return out.done; }));
    EXPECT_EQ(out.value, 2);
    // Both losers heard the cancellation and had ended before the join gave its answer.
    EXPECT_TRUE(slow.cancelled && slow.ended);
    EXPECT_TRUE(never.cancelled && never.ended);
    EXPECT_FALSE(quick.cancelled);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(AnyOf, AFailureThatEndsFirstIsThrownAndTheParentTokenCancelsAll)
{
    ManualClock clock;
    {
        Trace failing, other;
        EXPECT_THROW(
            {
                auto task = anyOf<int>({child(clock, 1, -1, failing), child(clock, 5, 5, other)});
                clock.advance(1s);
                runTask(std::move(task));
            },
            std::runtime_error);
        EXPECT_TRUE(other.cancelled && other.ended);
    }
    {
        CancelToken parent;
        Trace a, b;
        Outcome<int> out;
        auto watcher = watch(anyOf<int>({child(clock, 5, 1, a), child(clock, 6, 2, b)}, parent), out);
        parent.cancel();
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return out.done; }));
        EXPECT_TRUE(a.cancelled && b.cancelled && a.ended && b.ended);
        ASSERT_TRUE(out.error);
        EXPECT_THROW(std::rethrow_exception(out.error), CancellationError);
    }
}

TEST(AllOf, GivesEveryValueInOrderOrTheFirstFailureAfterTheOthersEnded)
{
    ManualClock clock;
    {
        Trace a, b, c;
        auto task = allOf<int>({child(clock, 3, 30, a), child(clock, 1, 10, b), child(clock, 2, 20, c)});
        clock.advance(3s);
        EXPECT_EQ(runTask(std::move(task)), (std::vector<int>{30, 10, 20}));
    }
    {
        Trace a, failing, c;
        Outcome<std::vector<int>> out;
        auto watcher = watch(
            allOf<int>({child(clock, 1, 1, a), child(clock, 2, -1, failing), child(clock, 9, 3, c)}), out);
        clock.advance(2s);
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return out.done; }));
        EXPECT_FALSE(a.cancelled);
        EXPECT_TRUE(c.cancelled && c.ended);
        EXPECT_THROW(std::rethrow_exception(out.error), std::runtime_error);
    }
    EXPECT_TRUE(runTask(allOf<int>({})).empty());
}

// Three callers want a fresh token at once: one refresh runs, a caller that gives up gets its
// cancellation at once, and the refresh goes on for the other two.
TEST(SingleFlight, JoinersShareOneRunAndACancelledJoinerLeavesAlone)
{
    ManualClock clock;
    SingleFlight<QString> flight;
    int runs = 0;
    CancelToken runToken;
    auto work = [&](CancelToken token) -> QCoro::Task<QString> {
        ++runs;
        runToken = token;
        co_await clock.sleepFor(5s, token);
        co_return QStringLiteral("token-%1").arg(runs);
    };
    CancelToken second;
    Outcome<QString> a, b, c;
    auto wa = watch(flight.run(work), a);
    auto wb = watch(flight.run(work, second), b);
    auto wc = watch(flight.run(work), c);
    EXPECT_TRUE(flight.running());

    second.cancel();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return b.done; }));
    EXPECT_THROW(std::rethrow_exception(b.error), CancellationError);
    EXPECT_FALSE(runToken.isCancelled());
    EXPECT_FALSE(a.done || c.done);

    clock.advance(5s);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return a.done && c.done; }));
    EXPECT_FALSE(a.error);
    EXPECT_FALSE(c.error);
    EXPECT_EQ(a.value, QStringLiteral("token-1"));
    EXPECT_EQ(c.value, QStringLiteral("token-1"));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(flight.running());

    // The next caller after the run starts a new one; a failure reaches every joiner.
    auto failing = [&](CancelToken) -> QCoro::Task<QString> {
        ++runs;
        co_await clock.sleepFor(1s);
        throw std::runtime_error("refused");
    };
    Outcome<QString> d, e;
    auto wd = watch(flight.run(failing), d);
    auto we = watch(flight.run(failing), e);
    clock.advance(1s);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return d.done && e.done; }));
    EXPECT_EQ(runs, 2);
    EXPECT_THROW(std::rethrow_exception(d.error), std::runtime_error);
    EXPECT_THROW(std::rethrow_exception(e.error), std::runtime_error);
}

// Many callers queue for the mutex, some give up while waiting; the rest get it one at a time in the
// order they asked, and each holds it across a wait of its own.
TEST(AsyncMutex, HandsTheLockOnInTheOrderItWasAskedFor)
{
    AsyncMutex mutex;
    ManualClock clock;
    constexpr int kCallers = 300;
    std::vector<int> order;
    int inside = 0;
    int mostInside = 0;
    std::vector<CancelToken> tokens(kCallers);
    auto caller = [&](int id, CancelToken token) -> QCoro::Task<int> {
        AsyncMutex::Lock lock = co_await mutex.lock(token);
        ++inside;
        mostInside = std::max(mostInside, inside);
        order.push_back(id);
        co_await clock.sleepFor(1ms);
        --inside;
        co_return id;
    };
    std::vector<Outcome<int>> outs(kCallers);
    std::vector<QCoro::Task<void>> watchers;
    for (int i = 0; i < kCallers; ++i)
        watchers.push_back(watch(caller(i, tokens[i]), outs[i]));
    EXPECT_EQ(mutex.waiting(), std::size_t(kCallers - 1));
    for (int i = 5; i < kCallers; i += 7)
        tokens[i].cancel();

    std::vector<int> expected;
    for (int i = 0; i < kCallers; ++i)
        if (i < 5 || (i - 5) % 7 != 0)
            expected.push_back(i);
    ASSERT_TRUE(FerrowTest::spinUntil([&] {
        clock.advance(1ms);
        return std::all_of(outs.begin(), outs.end(), [](const Outcome<int>& o) { return o.done; });
    }));
    EXPECT_EQ(order, expected);
    EXPECT_EQ(mostInside, 1);
    for (int i = 5; i < kCallers; i += 7)
        EXPECT_THROW(std::rethrow_exception(outs[i].error), CancellationError) << i;
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_EQ(mutex.waiting(), 0u);
}

TEST(Channel, ALimitedChannelKeepsTheNewest)
{
    Channel<int> newest(2);
    for (int i = 1; i <= 5; ++i)
        newest.push(i);
    newest.close();
    EXPECT_EQ(newest.dropped(), 3u);
    EXPECT_EQ(runTask(newest.next()), 4);
    EXPECT_EQ(runTask(newest.next()), 5);
    EXPECT_EQ(runTask(newest.next()), std::nullopt);
}
