// The heap settings of a launch: once a large block has been freed, a block of a pass's size is still
// mapped on its own, so freeing it gives its pages back to the system rather than to a heap that keeps
// them. The sanitizers bring an allocator of their own, which these settings do not reach.

#include "RcloneKit/Util/MemoryReturn.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

// Blocks mapped on their own, as the C library counts them.
std::size_t ownMappings()
{
    return mallinfo2().hblks;
}

TEST(MemoryReturn, ABlockOfAPassIsMappedOnItsOwnEvenAfterALargerOneWasFreed)
{
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizers' allocator maps as it sees fit";
    RcloneKit::MemoryReturn::keepHeapsSmall();
    for (const std::size_t larger : {std::size_t(4) << 20, std::size_t(32) << 20}) {
        void* big = std::malloc(larger);
        ASSERT_NE(big, nullptr);
        static_cast<volatile char*>(big)[0] = 1;
        std::free(big);
        const std::size_t before = ownMappings();
        void* block = std::malloc(256 * 1024);
        ASSERT_NE(block, nullptr);
        static_cast<volatile char*>(block)[0] = 1;
        EXPECT_EQ(ownMappings(), before + 1) << "after a freed block of " << larger << " bytes";
        std::free(block);
        EXPECT_EQ(ownMappings(), before);
    }
}

} // namespace
