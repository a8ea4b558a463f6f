#include <gtest/gtest.h>

#include <random>

#include "cipher/block64/clsGost.h"
#include "cipher/block64/clsGost_tables.h"
#include "cipher/framework/ByteOrder.h"
#include "cipher/testing/BlockVectors.h"
#include "cipher/testing/SameCipher.h"

namespace ravelin {
namespace {

using testing::decryptLoneBlock;
using testing::sameCipher;

GostBlockCipher::Key keyOf(const ByteArray& bytes) {
    GostBlockCipher::Key k{};
    for (std::size_t j = 0; j < k.size(); ++j) k[j] = bytes::load32le(&bytes[4 * j]);
    return k;
}

// The cipher written the long way, step by step as it is defined: signed divisions on an int32,
// one S-box at a time, the rotation last. The class folds all of this into four lookups.
struct LiteralGost {
    GostBlockCipher::Key k{};

    std::uint32_t f(std::uint32_t x, std::uint32_t key) const {
        std::int32_t s = bytes::asSigned(x + key);
        std::uint32_t c[4];
        for (auto& byte : c) {
            byte = static_cast<std::uint32_t>(s & 255);
            s /= 256;
        }
        auto t = [](int pair, std::uint32_t b) {
            return gost::kSBoxes[2 * pair][b % 16] + 16u * gost::kSBoxes[2 * pair + 1][b / 16];
        };
        const std::uint32_t y =
            t(0, c[3]) + (t(1, c[2]) << 8) + (t(2, c[1]) << 16) + (t(3, c[0]) << 24);
        return (y << 11) | (y >> 21);
    }
    std::array<std::uint32_t, 2> encrypt(std::uint32_t a, std::uint32_t b) const {
        for (int i = 0; i < 32; ++i) {
            const std::uint32_t key = i < 24 ? k[i % 8] : k[7 - i % 8];
            if (i % 2 == 0)
                b ^= f(a, key);
            else
                a ^= f(b, key);
        }
        return {a, b};
    }
};

TEST(GostRoundFunction, SignedByteSplitExamples) {
    // With a zero key the round sum is the half itself: s = -1 splits into 255, 0, 0, 0, where the
    // plain bytes would be 255, 255, 255, 255.
    const LiteralGost literal;
    GostBlockCipher fast;
    const std::uint32_t halves[] = {0x00000000, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0x80000001,
                                    0xFFFFFF00, 0xFFFF0000, 0xFF000000, 0x12345678, 0xDEADBEEF};
    for (const std::uint32_t a : halves) {
        for (const std::uint32_t b : halves) {
            GostBlockCipher::Block block = {a, b};
            fast.encryptBlock(block);
            EXPECT_EQ(block, literal.encrypt(a, b)) << std::hex << a << " " << b;
        }
    }
}

TEST(GostRoundFunction, MatchesTheLiteralDefinition) {
    std::mt19937 random(2024);
    for (int i = 0; i < 2000; ++i) {
        LiteralGost literal;
        for (auto& w : literal.k) w = random();
        GostBlockCipher fast;
        fast.setKey(literal.k);
        const std::uint32_t a = random(), b = random();
        GostBlockCipher::Block block = {a, b};
        fast.encryptBlock(block);
        ASSERT_EQ(block, literal.encrypt(a, b));
        fast.decryptBlock(block);
        ASSERT_EQ(block, (GostBlockCipher::Block{a, b}));
    }
}

// The class's own vectors, fixed with its S-box set: a change to the set or to the round shows
// here as data that no longer decrypts.
TEST(GostVectors, PinnedCiphertexts) {
    testing::checkBlockVectors<clsGost, GostBlockCipher>(
        "gost.txt", [](GostBlockCipher& c, const ByteArray& key) { c.setKey(keyOf(key)); });
}

TEST(clsGost, KeyTextCyclesTo32Bytes) {
    const std::u16string key32 = u"0123456789abcdefghijklmnopqrstuv";
    const testing::KeyEquivalence cases[] = {
        {"characters after the 32nd never matter", key32, key32 + u"more", true},
        {"the 32nd character counts", key32, key32.substr(0, 31) + u"X", false},
        {"16 characters act as themselves twice", u"0123456789abcdef",
         u"0123456789abcdef0123456789abcdef", true},
        {"5 characters: six times, then two", u"abcde", u"abcdeabcdeabcdeabcdeabcdeabcdeab", true},
        {"one character fills all 32 bytes", u"z", std::u16string(32, u'z'), true},
        {"case matters", u"secret", u"Secret", false},
    };
    testing::expectKeyEquivalences<clsGost>(cases);
}

TEST(clsGost, FreshObjectUsesTheAllZeroKey) {
    clsGost a, b;
    EXPECT_TRUE(sameCipher(a, b));
    GostBlockCipher zero;
    GostBlockCipher::Block block = {0, 0};
    zero.encryptBlock(block);
    ByteArray cipher(8);
    GostBlockCipher::Layout::store(block, cipher.data());
    clsGost fresh;
    EXPECT_EQ(decryptLoneBlock(fresh, cipher), ByteArray(8, 0));
    EXPECT_EQ(decryptLoneBlock(fresh, cipher, std::u16string(32, u'\0')), ByteArray(8, 0));
}

}  // namespace
}  // namespace ravelin
