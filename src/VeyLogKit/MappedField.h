#pragma once

// Counters inside a file mapped shared between processes: signed 64-bit little-endian integers read
// and written as atomics, so that a reader in another process (or the next session after a crash)
// never sees half a number, and a release store publishes every byte written before it.

#include <atomic>
#include <bit>
#include <cstdint>

namespace VeyLogKit::MappedField {

static_assert(std::endian::native == std::endian::little, "the kit's files are little-endian");

inline std::int64_t load(char* base, std::int64_t offset)
{
    return std::atomic_ref<std::int64_t>(*reinterpret_cast<std::int64_t*>(base + offset))
        .load(std::memory_order_acquire);
}

inline void store(char* base, std::int64_t offset, std::int64_t value)
{
    std::atomic_ref<std::int64_t>(*reinterpret_cast<std::int64_t*>(base + offset))
        .store(value, std::memory_order_release);
}

inline std::uint8_t loadByte(char* base, std::int64_t offset)
{
    return std::atomic_ref<std::uint8_t>(*reinterpret_cast<std::uint8_t*>(base + offset))
        .load(std::memory_order_acquire);
}

inline void storeByte(char* base, std::int64_t offset, std::uint8_t value)
{
    std::atomic_ref<std::uint8_t>(*reinterpret_cast<std::uint8_t*>(base + offset))
        .store(value, std::memory_order_release);
}

} // namespace VeyLogKit::MappedField
