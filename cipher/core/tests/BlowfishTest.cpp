#include <gtest/gtest.h>

#include "cipher/core/clsBlowfish.h"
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

TEST(clsBlowfish, DecryptsTheZeroFillerFrameOfAbc) {
    clsBlowfish bf;
    std::vector<int> events;
    bf.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    ByteArray b = {0xF2, 0x2F, 0xB3, 0x38, 0x52, 0xF0, 0xF6, 0x2F,
                   0x84, 0xC2, 0xFE, 0x8B, 0x02, 0xD8, 0x85, 0xD9};
    bf.DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{0x61, 0x62, 0x63}));
    EXPECT_EQ(events, (std::vector<int>{0, 50, 100}));
}

// Two instances give the same cipher when a block encrypts alike under both; a frame encrypted
// by one then decrypts under the other.
bool sameCipher(clsBlowfish& a, clsBlowfish& b) {
    ByteArray data(100);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    ByteArray frame = data;
    a.EncryptByte(frame);
    try {
        b.DecryptByte(frame);
    } catch (const platform::Error&) {
        return false;
    }
    return frame == data;
}

TEST(clsBlowfish, KeyRules) {
    const std::u16string key72(72, u'k');
    struct Case {
        const char* what;
        std::u16string first;
        std::u16string second;
        bool same;
    };
    const Case cases[] = {
        {"only 72 bytes reach the P-array", key72, key72 + u"more", true},
        {"key bytes are consumed cyclically", u"secret", u"secretsecret", true},
        {"different keys differ", u"secret", u"Secret", false},
        {"the last byte counts", u"abcdefgh", u"abcdefgx", false},
        // OR packing: e|f|g|h and e|f|g|i are both 0x6F, so these two keys are one cipher.
        {"key bytes are OR-accumulated", u"abcdefgh", u"abcdefgi", true},
    };
    for (const auto& c : cases) {
        clsBlowfish a, b;
        a.setKey(c.first);
        b.setKey(c.second);
        EXPECT_EQ(sameCipher(a, b), c.same) << c.what;
    }

    // A, then B, then A again is a fresh instance set to A.
    clsBlowfish again, fresh;
    again.setKey(u"A-key");
    again.setKey(u"B-key");
    again.setKey(u"A-key");
    fresh.setKey(u"A-key");
    EXPECT_TRUE(sameCipher(again, fresh));
}

TEST(clsBlowfish, EmptyKeyIsError9AndKeepsTheTables) {
    clsBlowfish bf, reference;
    bf.setKey(u"first");
    reference.setKey(u"first");
    try {
        bf.setKey(u"");
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), 9);
        EXPECT_EQ(e.description(), u"Subscript out of range");
    }
    EXPECT_TRUE(sameCipher(bf, reference));
    EXPECT_NO_THROW(bf.setKey(u""));  // now equal to the remembered text
    // A fresh instance remembers the empty text: assigning it changes nothing and raises nothing.
    clsBlowfish unused;
    EXPECT_NO_THROW(unused.setKey(u""));
    // The key argument of an operation goes through the same rule; an empty one keeps the key.
    ByteArray b = {1, 2, 3};
    bf.EncryptByte(b, u"first");
    reference.DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{1, 2, 3}));
}

}  // namespace
}  // namespace ravelin
