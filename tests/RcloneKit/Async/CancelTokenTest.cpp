#include "RcloneKit/Async/CancelToken.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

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

// A session token lives as long as the program and hands a child to every request; a child that has
// gone must take its callback back, or the parent collects one per request.
TEST(CancelToken, AChildThatGoesLeavesNothingOnItsParent)
{
    CancelToken parent;
    for (int i = 0; i < 1000; ++i) {
        CancelToken kid = parent.child();
        CancelToken copy = kid;
        (void)copy;
    }
    EXPECT_EQ(parent.pendingCallbacks(), 0u);

    // A child still held keeps its link: the parent's cancellation reaches it and its own child.
    CancelToken kept = parent.child();
    CancelToken grandchild = kept.child();
    EXPECT_EQ(parent.pendingCallbacks(), 1u);
    parent.cancel();
    EXPECT_TRUE(kept.isCancelled());
    EXPECT_TRUE(grandchild.isCancelled());

    // A child of a cancelled token starts cancelled and leaves nothing behind.
    EXPECT_TRUE(parent.child().isCancelled());
    EXPECT_EQ(parent.pendingCallbacks(), 0u);
}

// The last copy of a child can go on one thread while the parent is cancelled on another.
TEST(CancelToken, ChildrenGoWhileTheParentIsCancelledElsewhere)
{
    for (int round = 0; round < 50; ++round) {
        CancelToken parent;
        std::vector<CancelToken> kids;
        for (int i = 0; i < 200; ++i)
            kids.push_back(parent.child());
        std::thread canceller([&] { parent.cancel(); });
        kids.clear();
        canceller.join();
        EXPECT_EQ(parent.pendingCallbacks(), 0u);
    }
}
