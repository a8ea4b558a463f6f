#include <time.h>

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "platform/random/SystemReadings.h"

namespace platform::random {
namespace {

TEST(SystemReadings, TickCountIsTheMonotonicClockInMilliseconds) {
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_MONOTONIC, &now), 0);
    const auto expected =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                   static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
    const auto read = static_cast<std::uint32_t>(tickCount());
    // The tick is read after the expected value, so the unsigned difference is the time between
    // them, even across a wrap: 4 - 0xFFFFFFFF is 5.
    EXPECT_LT(read - expected, 1000u);  // wraps as a 32-bit count
}

// Every reading stays in the shape of what it stands for, and none repeats what the one before
// read: a thousand draws give (nearly) a thousand different values of each.
TEST(SystemReadings, DrawReadingsKeepTheirShapesAndChangeEveryTime) {
    constexpr int kDraws = 1000;
    std::set<std::tuple<std::int32_t, std::int32_t>> pointers, againPointers;
    std::set<std::int32_t> titles, corners;
    std::set<std::array<std::uint8_t, 16>> identifiers;
    for (int i = 0; i < kDraws; ++i) {
        DrawReadings r;
        ASSERT_TRUE(readForDraw(r));
        for (const auto& p : {r.pointer, r.pointerAgain}) {
            EXPECT_GE(p.x, 0);
            EXPECT_LT(p.x, 8192);
            EXPECT_GE(p.y, 0);
            EXPECT_LT(p.y, 8192);
        }
        EXPECT_GE(r.titleLengths, 0);
        EXPECT_LE(r.titleLengths, 1000 * 255);
        EXPECT_GE(r.cornerSum, 0);
        EXPECT_LE(r.cornerSum, 4 * 1000 * 8191);
        // Version 4 in the high nibble of the third field (stored little-endian), variant 10xx.
        EXPECT_EQ(r.identifier[7] >> 4, 4);
        EXPECT_EQ(r.identifier[8] >> 6, 2);
        pointers.emplace(r.pointer.x, r.pointer.y);
        againPointers.emplace(r.pointerAgain.x, r.pointerAgain.y);
        titles.insert(r.titleLengths);
        corners.insert(r.cornerSum);
        identifiers.insert(r.identifier);
    }
    // Birthday bound: about 2 repeats in a thousand among 255001 title sums; far fewer elsewhere.
    EXPECT_GT(pointers.size(), kDraws - 5u);
    EXPECT_GT(againPointers.size(), kDraws - 5u);
    EXPECT_GT(titles.size(), kDraws - 15u);
    EXPECT_GT(corners.size(), kDraws - 5u);
    EXPECT_EQ(identifiers.size(), std::size_t{kDraws});
}

}  // namespace
}  // namespace platform::random
