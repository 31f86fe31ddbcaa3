#pragma once

// Counts the heap blocks the main thread gives back while a count runs, so that a test can tell work
// that takes apart a record per file on the main thread (which holds the window at 100,000 files) from
// work that hands them to a worker. It replaces the C library's free: include it in one source file of
// a test program, never in a library. Under a sanitizer, which owns the allocator, nothing is
// replaced and `counted()` is false.

#include <atomic>
#include <pthread.h>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define FERROW_TEST_COUNTS_FREES 1
#endif

namespace FerrowTest::MainThreadFrees {

inline std::atomic<bool> counting{false};
inline std::atomic<long long> freed{0};
inline pthread_t mainThread = pthread_self();

constexpr bool counted()
{
#ifdef FERROW_TEST_COUNTS_FREES
    return true;
#else
    return false;
#endif
}

// The blocks the main thread frees while it lives.
class Count {
public:
    Count()
    {
        freed = 0;
        counting = true;
    }
    ~Count() { counting = false; }
    Count(const Count&) = delete;
    Count& operator=(const Count&) = delete;
    long long blocks() const { return freed.load(); }
};

} // namespace FerrowTest::MainThreadFrees

#ifdef FERROW_TEST_COUNTS_FREES
extern "C" {
void __libc_free(void* p);

void free(void* p)
{
    using namespace FerrowTest::MainThreadFrees;
    if (p && counting.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), mainThread))
        freed.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
}
#endif
