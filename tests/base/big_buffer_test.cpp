#include "base/big_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// A freed block comes back for the next request it can hold, the smallest
// such one, never one too small; blocks in use are never handed out twice.
TEST(BigBytes, AFreedBlockIsHandedOutAgainOnlyWhereItFits) {
    constexpr std::size_t MB = std::size_t{1} << 20;
    base::BigBytes small = base::big_bytes(3 * MB);
    base::BigBytes large = base::big_bytes(9 * MB);
    ASSERT_TRUE(small && large);
    std::memset(small.get(), 0xAB, 3 * MB);  // every byte is ours to write
    std::memset(large.get(), 0xCD, 9 * MB);
    std::uint8_t* small_at = small.get();
    std::uint8_t* large_at = large.get();
    small.reset();
    large.reset();

    base::BigBytes too_big = base::big_bytes(12 * MB);
    EXPECT_NE(too_big.get(), small_at);
    EXPECT_NE(too_big.get(), large_at);
    base::BigBytes fits_small = base::big_bytes(3 * MB - 100);
    EXPECT_EQ(fits_small.get(), small_at);
    base::BigBytes fits_large = base::big_bytes(5 * MB);
    EXPECT_EQ(fits_large.get(), large_at);
    base::BigBytes fresh = base::big_bytes(1 * MB);
    EXPECT_NE(fresh.get(), small_at);
    EXPECT_NE(fresh.get(), large_at);
    std::memset(fits_large.get(), 0, 5 * MB);
}

// A shared capture's buffer comes back to the next crop once its last owner
// lets go, with the size asked for; one still shared is never handed out.
TEST(BigVector, ASharedBufferComesBackOnceReleased) {
    constexpr std::size_t MB = std::size_t{1} << 20;
    auto shared = base::share_big_vector(base::take_big_vector(8 * MB));
    const std::uint8_t* first = shared->data();
    auto other = base::take_big_vector(8 * MB);
    EXPECT_NE(other.data(), first) << "handed out while still shared";
    EXPECT_EQ(other.size(), 8 * MB);

    auto second_owner = shared;
    shared.reset();
    EXPECT_NE(base::take_big_vector(8 * MB).data(), first) << "handed out while one owner is left";
    second_owner.reset();
    auto again = base::take_big_vector(6 * MB);
    EXPECT_EQ(again.data(), first);
    EXPECT_EQ(again.size(), 6 * MB);
}
