/*
 * Holds parseByteSize to two tables: texts that are sizes, each with its exact number of bytes,
 * and texts that must give no value at all. A failed row prints its text.
 */
#include <gtest/gtest.h>

#include "tools/skiffline/ByteSize.h"

namespace skiffline::cli {
namespace {

TEST(ByteSize, UnitsCountInThousandsOrInPowersOf1024) {
    // A fraction is multiplied out before rounding down: 1.5GiB is 1.5 * 2^30 = 3 * 2^29 bytes.
    const std::pair<const char*, std::uint64_t> sizes[] = {
        {"0", 0},
        {"1500", 1500},
        {"1500b", 1500},
        {"1K", 1024},
        {"1k", 1024},
        {"1KiB", 1024},
        {"1kb", 1000},
        {"1.5K", 1536},
        {"0.5KB", 500},
        {"500M", 500ull << 20},
        {"2MiB", 2ull << 20},
        {"3MB", 3000000},
        {"1.5GiB", 3ull << 29},
        {"2G", 2ull << 30},
        {"1GB", 1000000000},
        {"4T", 4ull << 40},
        {"1tb", 1000000000000},
        {"1.0001", 1},  // rounded down to whole bytes
        {"9223372036854775807", 9223372036854775807ull},
    };
    for (const auto& [text, bytes] : sizes) EXPECT_EQ(parseByteSize(text), bytes) << text;
}

TEST(ByteSize, WhatIsNoSizeIsRefused) {
    // 8388608T is 2^23 * 2^40 = 2^63, one more than the largest size taken.
    for (const char* text :
         {"", "K", "-1", "+1", "1 K", " 1", "1.", ".5", "1,5", "1e3", "1KK", "1Q", "1kibi", "nan",
          "inf", "9223372036854775808", "8388608T", "99999999999999999999999999999999"})
        EXPECT_FALSE(parseByteSize(text)) << text;
}

}  // namespace
}  // namespace skiffline::cli
