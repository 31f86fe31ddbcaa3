// When the heap is walked for free memory to hand back. A task's last memory is freed on a worker
// (its rows letting go, the files of its last pass) while an earlier walk may still run; that memory
// must still be handed back, by one more walk after the running one, and asks made together must not
// each cost a walk of their own. This program stands in for the C library's walk so that a walk can
// be held while it runs and the walks counted; the real walk still runs behind it.

#include "RcloneKit/Util/MemoryReturn.h"

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <semaphore>

namespace {

std::atomic<int> walks = 0;
std::atomic<bool> holding = false;
std::binary_semaphore walkBegun{0};
std::binary_semaphore walkGoesOn{0};

void waitForWalks()
{
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30'000));
}

// Asks for a walk and holds it where it runs; it goes on with `walkGoesOn`.
void startHeldWalk()
{
    holding = true;
    RcloneKit::MemoryReturn::soon();
    ASSERT_TRUE(walkBegun.try_acquire_for(std::chrono::seconds(30)));
}

} // namespace

extern "C" int malloc_trim(size_t pad) noexcept
{
    using Trim = int (*)(size_t);
    static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    ++walks;
    if (holding.exchange(false)) {
        walkBegun.release();
        walkGoesOn.acquire();
    }
    return real ? real(pad) : 0;
}

namespace {

TEST(MemoryReturnWalk, AWalkAskedForWhileOneRunsFollowsItOnceForAllItsAsks)
{
    struct Case {
        int asksDuring;
        int walks;
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{5, 2}}) {
        waitForWalks();
        walks = 0;
        startHeldWalk();
        for (int i = 0; i < c.asksDuring; ++i)
            RcloneKit::MemoryReturn::soon();
        walkGoesOn.release();
        waitForWalks();
        EXPECT_EQ(walks, c.walks) << c.asksDuring << " asks while a walk ran";
    }
}

TEST(MemoryReturnWalk, AnAskAfterTheWalksHaveEndedStartsANewOne)
{
    waitForWalks();
    walks = 0;
    startHeldWalk();
    RcloneKit::MemoryReturn::soon();
    walkGoesOn.release();
    waitForWalks();
    RcloneKit::MemoryReturn::soon();
    waitForWalks();
    EXPECT_EQ(walks, 3);
}

} // namespace
