#include <gtest/gtest.h>

#include "cipher/block64/clsSkipjack.h"
#include "cipher/testing/BlockVectors.h"
#include "cipher/testing/SameCipher.h"
#include "platform/testing/Bytes.h"

namespace ravelin {
namespace {

using platform::testing::hex;
using testing::decryptLoneBlock;
using testing::sameCipher;

// A standard 10-byte key fills the schedule by repeating itself.
SkipjackBlockCipher::Schedule scheduleOf(const ByteArray& key) {
    SkipjackBlockCipher::Schedule s{};
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = key[i % key.size()];
    return s;
}

// Standard Skipjack vectors, through the block transform and through the class with the ten key
// bytes as its key text, and frames made by another implementation.
TEST(SkipjackVectors, StandardSkipjack) {
    testing::checkBlockVectors<clsSkipjack, SkipjackBlockCipher>(
        "skipjack.txt", [](SkipjackBlockCipher& c, const ByteArray& key) {
            ASSERT_EQ(key.size(), 10u);
            c.setSchedule(scheduleOf(key));
        });
}

TEST(clsSkipjack, KeyTextFillsTheScheduleCyclically) {
    const std::u16string key128 = [] {
        std::u16string k;
        for (int i = 0; i < 128; ++i) k += static_cast<char16_t>(u'!' + i % 90);
        return k;
    }();
    const testing::KeyEquivalence cases[] = {
        {"5 characters act as themselves twice", u"abcde", u"abcdeabcde", true},
        {"1 character acts as itself ten times", u"q", u"qqqqqqqqqq", true},
        {"2 characters act as themselves five times", u"xy", u"xyxyxyxyxy", true},
        {"characters after the 128th never matter", key128, key128 + u"more", true},
        {"the 128th character counts", key128, key128.substr(0, 127) + u"~", false},
        // Not a 10-byte key: bytes 11..16 take part too.
        {"all of a 16-character text counts", u"0123456789abcdef", u"0123456789abcdeX", false},
        {"and is not its first ten characters", u"0123456789abcdef", u"0123456789", false},
        {"case matters", u"secret", u"Secret", false},
    };
    testing::expectKeyEquivalences<clsSkipjack>(cases);
}

TEST(clsSkipjack, FreshObjectUsesTheAllZeroKey) {
    // The first row of skipjack.txt's computed vectors: the zero block under the all-zero key.
    const ByteArray zeroKeyBlock = hex("AAAE8EDE6764143D");
    clsSkipjack fresh;
    EXPECT_EQ(decryptLoneBlock(fresh, zeroKeyBlock), ByteArray(8, 0));
    EXPECT_NO_THROW(fresh.setKey(u""));  // the text held is empty already
    EXPECT_EQ(decryptLoneBlock(fresh, zeroKeyBlock), ByteArray(8, 0));
}

}  // namespace
}  // namespace ravelin
