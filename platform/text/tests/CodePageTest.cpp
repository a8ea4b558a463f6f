#include <gtest/gtest.h>

#include "platform/text/CodePage.h"

namespace platform::text {
namespace {

// Every byte survives bytes -> text -> bytes, and the way back holds for exactly those 256
// characters; every other character becomes '?'.
TEST(CodePage, TheTwoDirectionsAgreeForEveryCodeUnit) {
    Bytes all(256);
    for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
    EXPECT_EQ(toAnsi(fromAnsi(all)), all);
    int mapped = 0;
    for (int c = 0; c < 0x10000; ++c) {
        const char16_t ch = static_cast<char16_t>(c);
        const auto byte = charToAnsi(ch);
        const std::uint8_t converted = toAnsi(std::u16string_view(&ch, 1))[0];
        if (byte) {
            ++mapped;
            ASSERT_EQ(ansiToChar(*byte), ch) << c;
            ASSERT_EQ(converted, *byte) << c;
        } else {
            ASSERT_EQ(converted, '?') << c;
        }
    }
    EXPECT_EQ(mapped, 256);
    EXPECT_EQ(ansiToChar(0x80), u'\u20AC');
    EXPECT_EQ(ansiToChar(0x81), u'\x81');
    EXPECT_FALSE(charToAnsi(u'\x80'));
}

}  // namespace
}  // namespace platform::text
