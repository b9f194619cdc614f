// The Win32 side of the random seam (BCryptGenRandom), under Windows or Wine.

#include "platform/random.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace lumenpage::platform {
namespace {

// True for an empty span as well. That is why the larger tests check a buffer that is not empty.
bool all_zero(std::span<const std::byte> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte { 0 }; });
}

TEST(Win32Random, FillsBuffersWithFreshBytes)
{
    std::array<std::byte, 32> first {}, second {};
    ASSERT_TRUE(fill_random(first));
    ASSERT_TRUE(fill_random(second));
    EXPECT_FALSE(all_zero(first));
    // A match between two fresh 32-byte draws would show the fill repeats itself rather than
    // drawing anew.
    EXPECT_NE(first, second);
}

TEST(Win32Random, FillsALargeBufferToItsEnd)
{
    std::vector<std::byte> large(3 * 1024 * 1024);
    ASSERT_TRUE(fill_random(large));
    // Only the last 4096 bytes of the 3 MiB buffer are checked, so a fill that stopped short of
    // the end would leave them zero.
    EXPECT_FALSE(all_zero(std::span(large).last(4096)));
}

TEST(Win32Random, AcceptsAnEmptyBuffer)
{
    // A zero-length span must succeed, not be treated as an error.
    EXPECT_TRUE(fill_random(std::span<std::byte> {}));
}

}
}
