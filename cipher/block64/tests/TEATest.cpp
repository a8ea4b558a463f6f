#include <gtest/gtest.h>

#include "cipher/block64/clsTEA.h"
#include "cipher/framework/ByteOrder.h"
#include "cipher/testing/BlockVectors.h"
#include "cipher/testing/SameCipher.h"

namespace ravelin {
namespace {

using Block = TeaBlockCipher::Block;

TeaBlockCipher::Key keyOf(const ByteArray& bytes) {
    TeaBlockCipher::Key k{};
    for (std::size_t j = 0; j < k.size(); ++j) k[j] = bytes::load32be(&bytes[4 * j]);
    return k;
}

// Block vectors of the signed-shift variant, through the block transform and through the class
// with the key bytes as its key text.
TEST(TeaVectors, SignedShiftVariant) {
    testing::checkBlockVectors<clsTEA, TeaBlockCipher>(
        "tea.txt", [](TeaBlockCipher& c, const ByteArray& key) { c.setKey(keyOf(key)); });
}

// 2^18 chained blocks under a key; digest (FNV-1a over the words) from the defining division.
TEST(TeaBlockCipher, LongChainMatchesTheDefiningFormula) {
    TeaBlockCipher tea;
    tea.setKey({0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210});
    Block b{0x01234567, 0x89ABCDEF};
    std::uint64_t digest = 14695981039346656037ull;
    for (int i = 0; i < 1 << 18; ++i) {
        tea.encryptBlock(b);
        for (const auto w : b) digest = (digest ^ w) * 1099511628211ull;
    }
    EXPECT_EQ(digest, 0x1922E30A809D3956ull);
    EXPECT_EQ(b, (Block{0x671BE766, 0x51F1E3FB}));
}

TEST(TeaBlockCipher, InterleavedDecryptionMatchesSingleBlocks) {
    TeaBlockCipher tea;
    tea.setKey({0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210});
    Block blocks[6];
    for (std::uint32_t i = 0; i < 6; ++i) blocks[i] = {0x80000000u + i * 0x1111, ~i};
    Block expected[6];
    for (int i = 0; i < 6; ++i) {
        expected[i] = blocks[i];
        tea.encryptBlock(blocks[i]);
    }
    tea.decryptBlocks(blocks, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(blocks[i], expected[i]);
}

TEST(clsTEA, KeyRules) {
    const testing::KeyEquivalence cases[] = {
        {"characters after the sixteenth never matter", u"0123456789abcdefXYZ", u"0123456789abcdef",
         true},
        {"nor on the decrypting side", u"0123456789abcdef", u"0123456789abcdef-other", true},
        {"the sixteenth character counts", u"0123456789abcdeX", u"0123456789abcdef", false},
        {"short keys are zero padded: \"abc\" is k0 = 61 62 63 00", u"abc",
         std::u16string(u"abc\0\0\0", 6), true},
    };
    testing::expectKeyEquivalences<clsTEA>(cases);
    // The empty text is the all-zero key of a fresh instance, even after another key.
    clsTEA t;
    t.setKey(u"something");
    t.setKey(u"");
    ByteArray b = {0x53, 0x0E, 0xFD, 0x97, 0xC3, 0x70, 0x54, 0x31,
                   0xFA, 0x51, 0xD6, 0xAE, 0xFE, 0x40, 0xBF, 0xC9};
    t.DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{0x61, 0x62, 0x63}));
}

}  // namespace
}  // namespace ravelin
