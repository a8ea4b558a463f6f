/*
 * Checks the TEA cipher at two levels. The block tests run word pairs through TeaBlockCipher and
 * compare them with fixed results, then undo the encryption, singly or several blocks at once. The
 * clsTEA tests work on whole byte frames, where the key arrives as text and progress is reported
 * through an event. The fixed values pin the cipher's exact output, so a change that still
 * round-trips but alters ciphertext fails here.
 */
#include <gtest/gtest.h>

#include "cipher/block64/clsTEA.h"
#include "platform/component/Error.h"

namespace ravelin {
namespace {

using Block = TeaBlockCipher::Block;

struct BlockVector {
    Block plain;
    Block cipher;
};

// The fresh-instance (all-zero key) vectors of the signed-shift variant.
TEST(TeaBlockCipher, FreshInstanceVectors) {
    const BlockVector vectors[] = {
        {{0x00000000, 0x00000000}, {0x530EFD97, 0xC3705431}},
        {{0x01020304, 0x05060708}, {0x15DDD94A, 0x63CAAF08}},
    };
    const TeaBlockCipher tea;
    for (const auto& v : vectors) {
        Block b = v.plain;
        tea.encryptBlock(b);
        EXPECT_EQ(b, v.cipher);
        tea.decryptBlock(b);
        EXPECT_EQ(b, v.plain);
    }
}

// Words at the edges of the signed division by 32, fed to the first round (zero key, y = 0).
// Expected blocks computed with the defining truncating division.
TEST(TeaBlockCipher, DivisionAtTheEdgesOfTheSign) {
    // Negative words that are not multiples of 32 tell division from an arithmetic shift:
    // 0xFFFFFFE1 is -31, which divides to 0 but shifts right by five to -1. 0xFFFFFFE0 is -32 and
    // gives -1 either way.
    const BlockVector vectors[] = {
        {{0, 0x80000000}, {0x423EF172, 0xDBA3D2EA}}, {{0, 0x80000001}, {0xD14FB27F, 0xA40646CF}},
        {{0, 0x8000001F}, {0xA473F9FB, 0x2FF9B4DE}}, {{0, 0x80000020}, {0xD0EE77B3, 0x38E8C00B}},
        {{0, 0xFFFFFFE0}, {0x63508304, 0x88662A08}}, {{0, 0xFFFFFFE1}, {0xDF9E05EC, 0xBE874671}},
        {{0, 0xFFFFFFFF}, {0xDC60626B, 0x929673D8}}, {{0, 0x7FFFFFFF}, {0xE3E84DD8, 0x71BD378D}},
        {{0, 0x0000001F}, {0x392D4F53, 0x3EEA2C98}},
    };
    const TeaBlockCipher tea;
    for (const auto& v : vectors) {
        Block b = v.plain;
        tea.encryptBlock(b);
        EXPECT_EQ(b, v.cipher) << std::hex << v.plain[1];
        tea.decryptBlock(b);
        EXPECT_EQ(b, v.plain) << std::hex << v.plain[1];
    }
}

// 2^18 chained blocks under a key; digest (FNV-1a over the words) from the defining division.
TEST(TeaBlockCipher, LongChainMatchesTheDefiningFormula) {
    TeaBlockCipher tea;
    tea.setKey({0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210});
    Block b{0x01234567, 0x89ABCDEF};
    std::uint64_t digest = 14695981039346656037ull;
    // Each output block is the next input, so one wrong result spoils all that follow. The digest
    // product wraps modulo 2^64 by design.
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
    // The blocks are all different, so a result stored in the wrong slot shows; i = 1 gives
    // {0x80001111, 0xFFFFFFFE}.
    for (std::uint32_t i = 0; i < 6; ++i) blocks[i] = {0x80000000u + i * 0x1111, ~i};
    Block expected[6];
    for (int i = 0; i < 6; ++i) {
        // Saved first, because encryptBlock overwrites the block in place.
        expected[i] = blocks[i];
        tea.encryptBlock(blocks[i]);
    }
    tea.decryptBlocks(blocks, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(blocks[i], expected[i]);
}

TEST(clsTEA, DecryptsTheZeroFillerFrameOfAbc) {
    clsTEA tea;
    std::vector<int> events;
    tea.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    // The first eight bytes are the encrypted zero block of FreshInstanceVectors, so both filler
    // words are zero. Twelve header bytes and three of payload fill up to 16.
    ByteArray b = {0x53, 0x0E, 0xFD, 0x97, 0xC3, 0x70, 0x54, 0x31,
                   0xFA, 0x51, 0xD6, 0xAE, 0xFE, 0x40, 0xBF, 0xC9};
    tea.DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{0x61, 0x62, 0x63}));
    EXPECT_EQ(events, (std::vector<int>{0, 50, 100}));
}

TEST(clsTEA, KeyRules) {
    const ByteArray payload = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto encryptWith = [&](const std::u16string& key) {
        clsTEA a;
        a.setKey(key);
        ByteArray b = payload;
        a.EncryptByte(b);
        return b;
    };
    auto decryptsWith = [&](const ByteArray& cipher, const std::u16string& key) {
        clsTEA t;
        t.setKey(key);
        ByteArray b = cipher;
        // A wrong key may either raise an error or yield other bytes; both count as a mismatch.
        try {
            t.DecryptByte(b);
        } catch (const platform::Error&) {
            return false;
        }
        return b == payload;
    };
    // Only the first sixteen bytes count.
    EXPECT_TRUE(decryptsWith(encryptWith(u"0123456789abcdefXYZ"), u"0123456789abcdef"));
    EXPECT_TRUE(decryptsWith(encryptWith(u"0123456789abcdef"), u"0123456789abcdef-other"));
    EXPECT_FALSE(decryptsWith(encryptWith(u"0123456789abcdeX"), u"0123456789abcdef"));
    // The empty text is the all-zero key of a fresh instance, even after another key.
    clsTEA t;
    // Set first so that ignoring the empty text would leave this key in force and fail the check
    // below.
    t.setKey(u"something");
    t.setKey(u"");
    ByteArray b = {0x53, 0x0E, 0xFD, 0x97, 0xC3, 0x70, 0x54, 0x31,
                   0xFA, 0x51, 0xD6, 0xAE, 0xFE, 0x40, 0xBF, 0xC9};
    t.DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{0x61, 0x62, 0x63}));
    // Short keys are zero padded: "abc" is k0 = 61 62 63 00.
    clsTEA padded;
    // The explicit length keeps the three zero characters, which a plain literal conversion would
    // cut off.
    padded.setKey(std::u16string(u"abc\0\0\0", 6));
    EXPECT_TRUE(decryptsWith(encryptWith(u"abc"), std::u16string(u"abc\0\0\0", 6)));
}

}  // namespace
}  // namespace ravelin
