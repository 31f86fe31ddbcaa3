#include "RcloneKit/Util/SecureRandom.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

using namespace RcloneKit;

TEST(SecureRandom, FillsEveryByteOfLargeAndEmptySpans)
{
    // Larger than one getrandom call returns at most (32 MiB), so the loop must go on.
    std::vector<std::byte> big(40 * 1024 * 1024, std::byte(0));
    ASSERT_TRUE(SecureRandom::fill(big));
    std::array<std::size_t, 256> counts{};
    for (std::byte b : big)
        ++counts[std::size_t(b)];
    // Each value near 1/256 of the bytes; a fill that stopped short leaves a heap of zeros.
    for (std::size_t v = 0; v < counts.size(); ++v)
        EXPECT_LT(counts[v], big.size() / 256 * 11 / 10) << v;
    EXPECT_TRUE(SecureRandom::fill({}));
}
