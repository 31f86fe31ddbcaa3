#pragma once

// The crashes of the crash tests' helper programs, kept out of line so that each has frames of its own.

#include <cstdint>

namespace FerrowTest {

[[gnu::noinline]] inline void writeThroughNull()
{
    // Read at run time, so that the compiler cannot see the address is null and drop the store.
    static volatile std::uintptr_t zero = 0;
    *reinterpret_cast<volatile int*>(zero) = 1;
}

[[gnu::noinline]] inline int overflow(int depth)
{
    volatile char room[4096];
    room[0] = static_cast<char>(depth);
    // Never true: only there so that the recursion has an end the compiler can see.
    if (depth < 0)
        return room[0];
    return overflow(depth + 1) + room[0];
}

} // namespace FerrowTest
