/*
 * Checks Twofish from the block transforms up to the byte-array methods and the late-bound Key
 * property. The central rule is how a key text and a minimum bit count become a key of 8, 16, 24
 * or 32 bytes, and the tests compare whole ciphers to show which inputs lead to the same key. Byte
 * arrays are framed in place with 8 filler bytes, a 4-byte size, the payload and a zero fill to
 * whole 16-byte blocks. An object needs a key before its first pass, set beforehand or passed with
 * the call.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cipher/testing/BlockVectors.h"
#include "cipher/testing/SameCipher.h"
#include "cipher/wide/clsTwofish.h"
#include "platform/component/Error.h"
#include "platform/testing/RaisesError.h"
#include "platform/text/CodePage.h"
#include "platform/text/Hex.h"

namespace ravelin {
namespace {

using Layout = TwofishBlockCipher::Layout;
using platform::testing::RaisesError;
using platform::text::fromAnsi;
using testing::sameCipher;

constexpr std::int32_t kObjectError = platform::kObjectErrorBase;
const std::u16string kSizeError = u"Incorrect size descriptor in Twofish decryption";

std::u16string withZeros(std::u16string text, std::size_t total) {
    text.resize(total, u'\0');
    return text;
}

// Known answers for 16-, 24- and 32-character key texts: the text's bytes are the key, through
// the block transforms and through DecryptByte of a lone block, which decrypts it in place and
// reads it as a frame.
TEST(TwofishVectors, KnownAnswersWithTextKeys) {
    testing::checkBlockVectors<clsTwofish, TwofishBlockCipher>(
        "twofish.txt", [](TwofishBlockCipher& twofish, const ByteArray& keyBytes) {
            // The key bytes go to text and back through twofishKey. The two checks below make sure
            // nothing was cut or altered before the schedule is built, so a wrong answer then
            // points to the cipher.
            const TwofishKey key = twofishKey(fromAnsi(keyBytes), 0);
            ASSERT_EQ(key.length, keyBytes.size());
            ASSERT_TRUE(std::equal(keyBytes.begin(), keyBytes.end(), key.bytes.begin()));
            twofish.schedule(key.bytes.data(), key.length);
        });
}

TEST(clsTwofish, KeyLengthTable) {
    const std::u16string text40 = u"0123456789abcdefghijABCDEFGHIJ!#$%&()*+,";
    auto prefix = [&](std::size_t n) { return text40.substr(0, n); };
    struct Case {
        const char* what;
        std::u16string text;
        std::int32_t minKeyLength;
        std::size_t keptLength;
        std::u16string sameAs;  // a text that keys the same cipher with MinKeyLength 0
    };
    // With no minimum, a text is cut to the nearest of 8, 16, 24 or 32 bytes below its length, or
    // filled to 8 when shorter. A minimum can raise that length but not lower it. It also acts in
    // steps: 100 bits still give 8 bytes, 200 give 24, and 5000 stop at 32.
    const Case cases[] = {
        {"a 16-character text is a 128-bit key", prefix(16), 0, 16, prefix(16)},
        {"20 characters are cut to 16", prefix(20), 0, 16, prefix(16)},
        {"31 characters are cut to 24", prefix(31), 0, 24, prefix(24)},
        {"40 characters are cut to 32", prefix(40), 0, 32, prefix(32)},
        {"9 characters are cut to 8", prefix(9), 0, 8, prefix(8)},
        {"a short text is zero-filled to 8 bytes", u"abc", 0, 8, withZeros(u"abc", 8)},
        {"the empty text is eight zero bytes", u"", 0, 8, withZeros(u"", 8)},
        {"TWOFISH_128 fills 8 characters to 16", prefix(8), TWOFISH_128, 16,
         withZeros(prefix(8), 16)},
        {"TWOFISH_196 fills 10 characters to 24", prefix(10), TWOFISH_196, 24,
         withZeros(prefix(10), 24)},
        {"TWOFISH_196 keeps 24 characters", prefix(24), TWOFISH_196, 24, prefix(24)},
        {"TWOFISH_196 cuts 25 characters to 24", prefix(25), TWOFISH_196, 24, prefix(24)},
        {"TWOFISH_196 cuts 31 characters to 24", prefix(31), TWOFISH_196, 24, prefix(24)},
        {"TWOFISH_256 fills 30 characters to 32", prefix(30), TWOFISH_256, 32,
         withZeros(prefix(30), 32)},
        {"without it 30 characters are cut to 24", prefix(30), 0, 24, prefix(24)},
        {"TWOFISH_64 fills 3 characters to 8", u"abc", TWOFISH_64, 8, withZeros(u"abc", 8)},
        {"a minimum never shortens", prefix(16), TWOFISH_64, 16, prefix(16)},
        {"any integer: 100 bits keep 8 bytes", u"abc", 100, 8, withZeros(u"abc", 8)},
        {"any integer: 200 bits keep 24 bytes", u"abc", 200, 24, withZeros(u"abc", 24)},
        {"any integer: 5000 bits keep 32 bytes", u"abc", 5000, 32, withZeros(u"abc", 32)},
        {"a negative minimum does nothing", prefix(20), -256, 16, prefix(16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The length is checked by itself first, because the cipher comparison below would not say
        // which length was chosen.
        EXPECT_EQ(twofishKey(c.text, c.minKeyLength).length, c.keptLength);
        clsTwofish a, b;
        a.setKeyWithMinimum(c.minKeyLength, c.text);
        b.setKey(c.sameAs);
        EXPECT_TRUE(sameCipher(a, b));
    }
}

TEST(clsTwofish, EightCharactersUseTheOneStageForm) {
    const std::u16string key = u"8charkey";
    clsTwofish oneStage, filled, zeroExtended;
    oneStage.setKey(key);
    filled.setKeyWithMinimum(TWOFISH_128, key);
    zeroExtended.setKey(withZeros(key, 16));
    // Both keys hold the same characters, but 8 bytes run one key stage of the h function and 16
    // bytes run two. The added stage changes the result even though its key bytes are zero.
    EXPECT_FALSE(sameCipher(oneStage, filled));
    EXPECT_TRUE(sameCipher(filled, zeroExtended));

    // Data encrypted under short keys has to keep decrypting: the one-stage form is pinned by
    // this block, worked out once with a plain implementation (RS and MDS as matrix products,
    // the one-stage h written out byte by byte).
    TwofishBlockCipher twofish;
    const TwofishKey k = twofishKey(key, 0);
    twofish.schedule(k.bytes.data(), k.length);
    ByteArray block(16);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    // The transform works on the words that Layout loads, so the block has to be stored back
    // before its bytes are compared.
    auto b = Layout::load(block.data());
    twofish.encryptBlock(b);
    Layout::store(b, block.data());
    EXPECT_EQ(platform::text::toHex(block), "47FAF53EB2A8B17C719D75C52257416A");
}

TEST(clsTwofish, KeyArgumentIgnoresAnEarlierMinimum) {
    clsTwofish twofish, plain, long256;
    twofish.setKeyWithMinimum(TWOFISH_256, u"abc");
    long256.setKeyWithMinimum(TWOFISH_256, u"abc");
    plain.setKey(u"abc");
    // An empty key argument keeps the 256-bit key in force.
    ByteArray b = {1, 2, 3};
    // After the first call b holds a whole frame, and decrypting shrinks it to the three payload
    // bytes again, ready for the second round.
    twofish.EncryptByte(b, u"");
    long256.DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{1, 2, 3}));
    // A non-empty one keys with MinKeyLength 0.
    twofish.EncryptByte(b, u"abc");
    plain.DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{1, 2, 3}));
}

TEST(clsTwofish, WrongKeyIsTheSizeDescriptorError) {
    clsTwofish a, b;
    a.setKey(u"right key");
    b.setKey(u"wrong key");
    ByteArray frame(50, 7);
    a.EncryptByte(frame);
    EXPECT_THAT([&] { b.DecryptByte(frame); }, RaisesError(kObjectError, kSizeError));
    // 50 bytes and the 12 before them make 62, rounded up to 64. The failed call raises before the
    // array is shortened to a payload.
    EXPECT_EQ(frame.size(), 64u);
}

TEST(clsTwofish, ProgressFollowsTheBlocks) {
    clsTwofish twofish;
    twofish.setKey(u"progress");
    std::vector<int> events;
    twofish.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    // 5 + 12 = 17 bytes round up to 32. Each block reports its starting offset, and a closing 100
    // follows the last one.
    ByteArray b(5);
    twofish.EncryptByte(b);  // 32 bytes: blocks at 0 and 16
    EXPECT_EQ(events, (std::vector<int>{0, 50, 100}));
    events.clear();
    twofish.DecryptByte(b);
    EXPECT_EQ(events, (std::vector<int>{0, 50, 100}));
    events.clear();
    // An empty array still makes a frame of one block, so it reports 0 and then 100.
    ByteArray single;
    twofish.EncryptByte(single);
    EXPECT_EQ(events, (std::vector<int>{0, 100}));
    // Eight blocks, decrypted in interleaved pairs: still one event per block in order.
    events.clear();
    ByteArray eight(116);
    twofish.EncryptByte(eight);
    events.clear();
    twofish.DecryptByte(eight);
    // 116 + 12 = 128 bytes are eight blocks of 12.5 percent each. Fractions are dropped, so 37.5
    // is reported as 37, while clsSerpent rounds to the nearest.
    EXPECT_EQ(events, (std::vector<int>{0, 12, 25, 37, 50, 62, 75, 87, 100}));
}

TEST(clsTwofish, NoKeyYetIsError9) {
    clsTwofish twofish;
    const ByteArray payload = {'a', 'b', 'c', 'd', 'e'};
    ByteArray b = payload;
    std::vector<int> events;
    twofish.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    // The missing key is noticed after the array has been framed, so the caller's array stays
    // changed by a call that failed.
    EXPECT_THAT([&] { twofish.EncryptByte(b); }, RaisesError(9, u"Subscript out of range"));
    // Framed but not encrypted: fillers, the size descriptor, the payload and the zero fill.
    ASSERT_EQ(b.size(), 32u);
    // The eight filler bytes in front are left out of the comparison; the size descriptor is a
    // little-endian 5.
    EXPECT_EQ(ByteArray(b.begin() + 8, b.begin() + 12), (ByteArray{5, 0, 0, 0}));
    EXPECT_EQ(ByteArray(b.begin() + 12, b.begin() + 17), payload);
    EXPECT_EQ(ByteArray(b.begin() + 17, b.end()), ByteArray(15, 0));
    EXPECT_TRUE(events.empty());

    ByteArray cipher(32, 0xC3);
    EXPECT_THAT([&] { twofish.DecryptByte(cipher); }, RaisesError(9));
    // Decryption without a key leaves the array as it was, in contrast to encryption above.
    EXPECT_EQ(cipher, ByteArray(32, 0xC3));
    EXPECT_THAT([&] { twofish.EncryptString(u"text"); }, RaisesError(9));

    // A key argument keys the fresh instance before the pass.
    ByteArray c = payload;
    twofish.EncryptByte(c, u"now a key");
    twofish.DecryptByte(c);
    EXPECT_EQ(c, payload);
}

TEST(clsTwofish, KeyThroughDispatch) {
    clsTwofish late, direct;
    const auto& info = late.classInfo();
    const auto* key = info.findByName("Key", platform::MemberKind::PropertyPut);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->id, 0x68030000);
    // The optional minimum comes first and the key text last, as a property put takes its value as
    // the last argument.
    ASSERT_EQ(key->params.size(), 2u);
    EXPECT_EQ(key->params[0].name, "MinKeyLength");
    EXPECT_TRUE(key->params[0].optional);
    EXPECT_EQ(key->params[0].type, platform::VarType::Enum);
    EXPECT_EQ(key->params[0].enumName, "TWOFISHKEYLENGTH");
    ASSERT_EQ(info.enums.size(), 1u);
    EXPECT_EQ(info.enums[0].name, "TWOFISHKEYLENGTH");
    EXPECT_EQ(
        info.enums[0].values,
        (std::vector<std::pair<std::string, std::int32_t>>{
            {"TWOFISH_256", 256}, {"TWOFISH_196", 196}, {"TWOFISH_128", 128}, {"TWOFISH_64", 64}}));

    // Ten characters with a minimum of 196 become a 24-byte key.
    std::vector<platform::Variant> withMinimum{std::int32_t{196}, u"0123456789"};
    late.invoke("key", platform::MemberKind::PropertyPut, withMinimum);
    direct.setKeyWithMinimum(TWOFISH_196, u"0123456789");
    EXPECT_TRUE(sameCipher(late, direct));
    // A lone argument is the key text and not the minimum. The ten characters are now cut to 8
    // bytes, so the earlier minimum does not carry over on this path either.
    std::vector<platform::Variant> valueOnly{u"0123456789"};
    late.invoke("Key", platform::MemberKind::PropertyPut, valueOnly);
    direct.setKey(u"0123456789");
    EXPECT_TRUE(sameCipher(late, direct));
}

}  // namespace
}  // namespace ravelin
