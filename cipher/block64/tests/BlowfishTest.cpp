#include <gtest/gtest.h>

#include "cipher/testing/SameCipher.h"

#include "cipher/block64/clsBlowfish.h"
#include "cipher/block64/clsBlowfish_tables.h"
#include "platform/component/Error.h"

namespace ravelin {
namespace {

using Block = BlowfishBlockCipher::Block;

TEST(BlowfishBlockCipher, FreshInstanceVectors) {
    const std::pair<Block, Block> vectors[] = {
        {{0x00000000, 0x00000000}, {0xF22FB338, 0x52F0F62F}},
        {{0x01020304, 0x05060708}, {0xDFBCA2B2, 0xBAA949B1}},
    };
    const BlowfishBlockCipher bf;
    for (const auto& [plain, cipher] : vectors) {
        Block b = plain;
        bf.encryptBlock(b);
        EXPECT_EQ(b, cipher);
        bf.decryptBlock(b);
        EXPECT_EQ(b, plain);
    }
}

// Words whose first round feeds F a value at the edges of the signed split (negative words with
// zero low bytes, the most negative word, ...). Expected blocks computed with the defining
// chain of truncating divisions.
TEST(BlowfishBlockCipher, RoundFunctionAtTheEdgesOfTheSignedSplit) {
    const std::uint32_t p0 = blowfish::kPiP[0];  // a fresh instance's first F input is L ^ P[0]
    const std::pair<std::uint32_t, Block> cases[] = {
        {0x80000000, {0x60A50DDC, 0xB7B08EBD}}, {0x80000001, {0x5DBB6CB3, 0xCCCF1A38}},
        {0x80000100, {0x88C76BB4, 0x150C0262}}, {0x80010000, {0xD407B70A, 0xBD96D3C3}},
        {0x81000000, {0x7E754C59, 0xC4A7D58F}}, {0xFF000000, {0x843A945F, 0xD52E326F}},
        {0xFFFF0000, {0xAD067B60, 0xCA21841E}}, {0xFFFFFF00, {0x4891F5A8, 0x38E2FA91}},
        {0xFFFFFFFF, {0xD73F000E, 0x2B478AC5}}, {0x7FFFFFFF, {0xA069BE8E, 0x72047CB4}},
        {0x00000000, {0xA1B53D9F, 0xEB16156A}}, {0xC0FF0000, {0x885C13D6, 0xA6AA3894}},
    };
    const BlowfishBlockCipher bf;
    for (const auto& [x, cipher] : cases) {
        const Block plain{x ^ p0, 0x01234567};
        Block b = plain;
        bf.encryptBlock(b);
        EXPECT_EQ(b, cipher) << std::hex << x;
        bf.decryptBlock(b);
        EXPECT_EQ(b, plain) << std::hex << x;
    }
}

// 2^18 chained blocks under a scheduled key: about four million round functions, so every path
// through F is taken many times. Digest (FNV-1a over the words) from the defining formula. The
// interleaved decryption of the chain's blocks gives each one's predecessor.
TEST(BlowfishBlockCipher, LongChainMatchesTheDefiningFormula) {
    BlowfishBlockCipher bf;
    const std::string key = "chained-block digest";
    bf.schedule(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    std::vector<Block> chain{{0x01234567, 0x89ABCDEF}};
    std::uint64_t digest = 14695981039346656037ull;
    for (int i = 0; i < 1 << 18; ++i) {
        Block b = chain.back();
        bf.encryptBlock(b);
        for (const auto w : b) digest = (digest ^ w) * 1099511628211ull;
        chain.push_back(b);
    }
    EXPECT_EQ(digest, 0xB3565736CF332543ull);
    EXPECT_EQ(chain.back(), (Block{0x42A37FE0, 0x982A2913}));
    std::vector<Block> decrypted(chain.begin() + 1, chain.end());
    bf.decryptBlocks(decrypted.data(), decrypted.size());
    EXPECT_TRUE(std::equal(decrypted.begin(), decrypted.end(), chain.begin()));
}

using testing::sameCipher;

TEST(clsBlowfish, KeyRules) {
    const std::u16string key72(72, u'k');
    const testing::KeyEquivalence cases[] = {
        {"only 72 bytes reach the P-array", key72, key72 + u"more", true},
        {"key bytes are consumed cyclically", u"secret", u"secretsecret", true},
        {"different keys differ", u"secret", u"Secret", false},
        {"the last byte counts", u"abcdefgh", u"abcdefgx", false},
        // OR packing: e|f|g|h and e|f|g|i are both 0x6F, so these two keys are one cipher.
        {"key bytes are OR-accumulated", u"abcdefgh", u"abcdefgi", true},
    };
    testing::expectKeyEquivalences<clsBlowfish>(cases);

    // A, then B, then A again is a fresh instance set to A.
    clsBlowfish again, fresh;
    again.setKey(u"A-key");
    again.setKey(u"B-key");
    again.setKey(u"A-key");
    fresh.setKey(u"A-key");
    EXPECT_TRUE(sameCipher(again, fresh));
}

}  // namespace
}  // namespace ravelin
