#pragma once

// The heap a benchmark program holds, counted at every allocation, so that one step's own peak can be
// told apart from the pages earlier steps left behind. It replaces the C allocator's entry points:
// include it in one source file of a program, never in a library.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>
#include <unistd.h>

namespace BenchHeap {
// Counting costs the timed runs nothing: it is on only for the runs that measure memory.
inline std::atomic<bool> counting{false};
inline std::atomic<long long> held{0};
inline std::atomic<long long> peak{0};

inline void note(long long delta)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    const long long now = held.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
}

inline long long sizeOf(void* p)
{
    return p ? static_cast<long long>(malloc_usable_size(p)) : 0;
}
} // namespace BenchHeap

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_realloc(void* p, size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    BenchHeap::note(BenchHeap::sizeOf(p));
    return p;
}

void free(void* p)
{
    BenchHeap::note(-BenchHeap::sizeOf(p));
    __libc_free(p);
}

void* calloc(size_t count, size_t size)
{
    void* p = __libc_calloc(count, size);
    BenchHeap::note(BenchHeap::sizeOf(p));
    return p;
}

void* realloc(void* p, size_t size)
{
    const long long before = BenchHeap::sizeOf(p);
    void* q = __libc_realloc(p, size);
    if (q)
        BenchHeap::note(BenchHeap::sizeOf(q) - before);
    else if (size == 0)
        BenchHeap::note(-before);
    return q;
}

void* memalign(size_t alignment, size_t size)
{
    void* p = __libc_memalign(alignment, size);
    BenchHeap::note(BenchHeap::sizeOf(p));
    return p;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size)
{
    return memalign(size_t(sysconf(_SC_PAGESIZE)), size);
}
}
