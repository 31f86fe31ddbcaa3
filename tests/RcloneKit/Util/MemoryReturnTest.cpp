// The heap settings of a launch: once a large block has been freed, a block of a pass's size is still
// mapped on its own, so freeing it gives its pages back to the system rather than to a heap that keeps
// them; and a worker thread's heap gives back the small blocks it held once they are freed. The
// sanitizers bring an allocator of their own, which these settings do not reach.

#include "RcloneKit/Util/MemoryReturn.h"

#include <QFile>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

// The process's resident memory, as the system counts it.
double residentMiB()
{
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> pages = file.readAll().split(' ');
    return pages.size() > 1 ? pages.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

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

// The names of a run of many files are made on the thread that reads rclone's output and freed
// elsewhere once the run has gone: freed in small blocks, they lay in that heap's quick lists, and the
// walk's merging of them left them all at its end, where no walk of a worker's heap reaches.
TEST(MemoryReturn, TheSmallBlocksAWorkerHeldGoBackOnceFreedElsewhere)
{
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizers' allocator maps as it sees fit";
    RcloneKit::MemoryReturn::keepHeapsSmall();
    malloc_trim(0);
    const double before = residentMiB();
    std::vector<void*> names(300'000, nullptr);
    std::thread([&names] {
        for (void*& name : names) {
            name = std::malloc(96);
            std::memset(name, 1, 96);
        }
    }).join();
    ASSERT_GT(residentMiB() - before, 20.0) << "the blocks were not made";
    for (void* name : names)
        std::free(name);
    malloc_trim(0);
    EXPECT_LT(residentMiB() - before, 5.0);
}

} // namespace
