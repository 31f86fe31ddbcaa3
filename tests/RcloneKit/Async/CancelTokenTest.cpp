#include "RcloneKit/Async/CancelToken.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace RcloneKit;

// A token cancelled on a worker thread while its registrants go away on theirs: once a registration
// is gone its callback must not run any more, since it points into an owner that is gone too.
TEST(CancelToken, RemovedRegistrationIsNeverCalledFromAnotherThread)
{
    CancelToken token;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> firstDone = false;
    std::atomic<bool> secondRan = false;

    std::optional<CancelRegistration> first;
    first.emplace(token, [&] {
        entered.set_value();
        released.wait();
        firstDone = true;
    });
    std::optional<CancelRegistration> second;
    second.emplace(token, [&] { secondRan = true; });

    std::thread canceller([&] { token.cancel(); });
    entered.get_future().wait();

    // The second owner leaves while the first callback still runs: its callback has not started.
    second.reset();

    // The first owner leaves while its callback runs: it must wait for the callback to end.
    std::atomic<bool> sawFirstDone = false;
    std::thread leaver([&] {
        first.reset();
        sawFirstDone = firstDone.load();
    });
    release.set_value();
    leaver.join();
    canceller.join();

    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(sawFirstDone);
}

TEST(CancelToken, CallbackMayDropItsOwnRegistration)
{
    CancelToken token;
    std::optional<CancelRegistration> registration;
    int calls = 0;
    registration.emplace(token, [&] {
        ++calls;
        registration.reset();
    });
    token.cancel();
    token.cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(registration);
}
