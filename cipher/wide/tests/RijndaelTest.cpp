/*
 * Checks the 256-bit-block Rijndael from the inside out. The block function is first compared with
 * libmcrypt; frameOf then uses it to open ciphertexts made by the string operations and look at
 * the frame beneath. Later string tests cover keys, text forms and errors, and one goes through
 * late-bound calls, where flags arrive as variants. The file tests use the string operations as
 * their yardstick, so a fault in the block function can show up in every later group.
 */
#include <gtest/gtest.h>
#include <mcrypt.h>

#include <random>

#include "cipher/wide/clsRijndael.h"
#include "platform/component/ClassBuilder.h"
#include "platform/component/Error.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/ScratchFolder.h"
#include "platform/text/CodePage.h"
#include "platform/text/Hex.h"

namespace ravelin {
namespace {

using platform::testing::randomBytes;

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 32>;

// The one packaged Rijndael with a 256-bit block, as the reference for the block function.
Bytes referenceEncrypt(const Key& key, Bytes data) {
    // The 256 in the module name is the block size; the key size is given separately at
    // initialisation. The C interface takes non-const pointers, hence the casts.
    MCRYPT td = mcrypt_module_open(const_cast<char*>("rijndael-256"), nullptr,
                                   const_cast<char*>("ecb"), nullptr);
    EXPECT_TRUE(td != MCRYPT_FAILED);
    Key k = key;
    // Initialisation also wants a mutable key, so it gets a copy. Electronic codebook has no
    // initialisation vector, hence the null pointer.
    EXPECT_EQ(mcrypt_generic_init(td, k.data(), 32, nullptr), 0);
    mcrypt_generic(td, data.data(), static_cast<int>(data.size()));
    mcrypt_generic_deinit(td);
    mcrypt_module_close(td);
    return data;
}

TEST(RijndaelBlockCipher, MatchesTheReferenceOnRandomKeysAndBlocks) {
    // The fixed seed makes a reported case number reproducible.
    std::mt19937 rng(256);
    for (int i = 0; i < 64; ++i) {
        Key key;
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        // Lengths run from one to five blocks (32 to 160 bytes), so calls with several blocks are
        // compared too.
        const Bytes plain = randomBytes(32 * (1 + i % 5), rng);
        const rijndael::Cipher cipher(key);
        Bytes data = plain;
        cipher.encryptBlocks(data.data(), data.size() / 32);
        ASSERT_EQ(data, referenceEncrypt(key, plain)) << "case " << i;
        cipher.decryptBlocks(data.data(), data.size() / 32);
        ASSERT_EQ(data, plain) << "case " << i;
    }
}

// The frame of a ciphertext under a key text, decrypted with the block function alone.
Bytes frameOf(const std::u16string& cipherText, const Key& key = {}) {
    // Each character gives back one ciphertext byte. The division by 32 drops a remainder, so a
    // partial last block would be returned still encrypted. The default key is 32 zero bytes, the
    // same as an omitted key text.
    Bytes data = platform::text::toAnsi(cipherText);
    rijndael::Cipher(key).decryptBlocks(data.data(), data.size() / 32);
    return data;
}

TEST(clsRijndael, FrameHoldsTheLengthAndTheUtf16Payload) {
    clsRijndael r;
    const std::u16string cipher = r.EncryptString(u"A\u00E9\u4E2Dbcde");  // 7 characters
    ASSERT_EQ(cipher.size(), 32u);
    // The size field counts payload bytes, not characters: 7 characters make 14, stored as four
    // little-endian bytes. The 4 + 14 = 18 bytes are then zero-filled to one block.
    Bytes expected = {14, 0, 0, 0, 'A', 0, 0xE9, 0, 0x2D, 0x4E, 'b', 0, 'c', 0, 'd', 0, 'e', 0};
    expected.resize(32);
    EXPECT_EQ(frameOf(cipher), expected);
    EXPECT_EQ(r.EncryptString(u"A\u00E9\u4E2Dbcde", u"", true).size(), 64u);

    // The frame takes 4 + 2n bytes rounded up to whole blocks. 14 characters fill 32 bytes
    // exactly; 15 need 34 and so take 64.
    const std::pair<std::size_t, std::size_t> sizes[] = {{0, 32}, {7, 32}, {14, 32}, {15, 64}};
    for (const auto& [characters, bytes] : sizes) {
        EXPECT_EQ(r.EncryptString(std::u16string(characters, u'x')).size(), bytes) << characters;
    }
}

TEST(clsRijndael, DeterministicElectronicCodebook) {
    clsRijndael r;
    EXPECT_EQ(r.EncryptString(u"same text", u"key"), r.EncryptString(u"same text", u"key"));
    // Block 1 of this frame repeats block 0: 60 as the size field, then the same 28 bytes.
    const std::u16string x = u"fourteen chars";
    // The character '<' is 0x3C, so '<' and the null character give the bytes 3C 00 00 00, equal
    // to the size field of 30 characters (60 bytes). The explicit length 2 is needed because the
    // literal would otherwise end at its null.
    const std::u16string text = x + std::u16string(u"<\0", 2) + x;
    ASSERT_EQ(text.size(), 30u);
    const std::u16string cipher = r.EncryptString(text, u"key");
    ASSERT_EQ(cipher.size(), 64u);
    // Equal halves show that neither chaining nor block position enters the encryption.
    EXPECT_EQ(cipher.substr(0, 32), cipher.substr(32));
}

TEST(clsRijndael, KeyIsTheFirstSixteenCharactersInUtf16) {
    clsRijndael r;
    const std::u16string text = u"key rules";
    EXPECT_EQ(r.EncryptString(text, u"0123456789abcdef"),
              r.EncryptString(text, u"0123456789abcdefXYZ"));
    // Changing only the sixteenth character must matter, which pins the cut at exactly 16
    // characters, or 32 key bytes.
    EXPECT_NE(r.EncryptString(text, u"0123456789abcdef"),
              r.EncryptString(text, u"0123456789abcdeF"));
    // Omitted and empty are 32 zero bytes; a short key is zero-filled.
    EXPECT_EQ(r.EncryptString(text), r.EncryptString(text, u""));
    // Nine characters make a size of 18. Reading it with the all-zero key shows which key bytes
    // were really used.
    EXPECT_EQ(frameOf(r.EncryptString(text))[0], 18);
    // Key characters enter low byte first: 'k' fills bytes 0 and 1, U+212C bytes 2 and 3.
    Key k{};
    k[0] = 'k';
    k[2] = 0x2C;
    k[3] = 0x21;  // U+212C
    EXPECT_EQ(frameOf(r.EncryptString(text, u"k\u212C"), k)[0], 18);
}

TEST(clsRijndael, DecryptStringForms) {
    clsRijndael r;
    const std::u16string text = u"round trip \u20AC\u4E2D";
    const std::u16string chars = r.EncryptString(text, u"key");
    const std::u16string hex = r.EncryptString(text, u"key", true);
    const Bytes bytes = platform::text::toAnsi(chars);
    EXPECT_EQ(hex, platform::text::toHex16(bytes.data(), bytes.size()));

    std::u16string digits = hex;
    EXPECT_EQ(r.DecryptString(digits, u"key", true), text);
    EXPECT_EQ(digits, hex);
    for (auto& c : digits) c = static_cast<char16_t>(std::tolower(c));
    EXPECT_EQ(r.DecryptString(digits, u"key", true), text);
    // From characters, the caller's Text is left in its hexadecimal form.
    std::u16string fromChars = chars;
    EXPECT_EQ(r.DecryptString(fromChars, u"key"), text);
    EXPECT_EQ(fromChars, hex);

    // A wrong key, or a length that is not whole blocks, gives an empty text.
    std::u16string again = hex;
    EXPECT_EQ(r.DecryptString(again, u"other key", true), u"");
    // 62 and 66 digits are 31 and 33 bytes, one either side of a block. Both counts are even, so
    // the odd-digit error stays out of the way.
    for (const std::size_t digitsCount : {62, 66}) {
        std::u16string partial(digitsCount, u'0');
        EXPECT_EQ(r.DecryptString(partial, u"", true), u"") << digitsCount;
    }
    // The empty text has a frame of one block and comes back empty, and so does no text at all.
    std::u16string emptyCipher = r.EncryptString(u"", u"key", true);
    EXPECT_EQ(emptyCipher.size(), 64u);
    // An empty result is also what a failed decryption returns, so callers cannot tell the two
    // apart by the result.
    EXPECT_EQ(r.DecryptString(emptyCipher, u"key", true), u"");
    std::u16string nothing;
    EXPECT_EQ(r.DecryptString(nothing, u"key", true), u"");
}

TEST(clsRijndael, MalformedDigitsRaise) {
    clsRijndael r;
    // Error 9 stands for a digit left without a partner, 13 for a character that is not a
    // hexadecimal digit. The last case shows that Arabic-Indic digits do not count as digits.
    const std::pair<std::u16string, int> cases[] = {
        {u"012", 9},
        {u"0G", 13},
        {u"0G1", 13},  // the pair fails before the odd digit
        {u"\u0661\u0662", 13},
    };
    for (const auto& [digits, number] : cases) {
        std::u16string text = digits;
        EXPECT_THAT([&] { r.DecryptString(text, u"", true); },
                    platform::testing::RaisesError(number));
    }
}

TEST(clsRijndael, FlagsAsPassedLateBound) {
    clsRijndael r;
    platform::Dispatch& object = r;
    ASSERT_EQ(platform::queryInterface<_clsRijndael>(object), &r);
    // The ids must follow this order without gaps, starting at kFirstMethodId.
    const char* names[] = {"DecryptFile", "DecryptString", "EncryptFile", "EncryptString"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.classInfo().idOfName(names[i]), platform::kFirstMethodId + i);
    }
    EXPECT_TRUE(r.classInfo().events.empty());
    // "abc" needs 4 + 6 bytes, one block, so the result's length alone tells the form: 64
    // hexadecimal digits or 32 characters.
    auto encrypt = [&](platform::Variant flag) {
        std::vector<platform::Variant> args = {platform::Variant(u"abc"), platform::Variant(u"k"),
                                               flag};
        return object.invoke("EncryptString", platform::MemberKind::Method, args).toText();
    };
    // OutputInHex acts only on True itself; 1 is not True.
    EXPECT_EQ(encrypt(true).size(), 64u);
    // -1 is True as a 16-bit integer.
    EXPECT_EQ(encrypt(std::int16_t{-1}).size(), 64u);
    EXPECT_EQ(encrypt(std::int16_t{1}).size(), 32u);
    EXPECT_EQ(encrypt(platform::Variant::missing()).size(), 32u);
    // IsTextInHex counts any nonzero value; the Text of the caller is rewritten when it is False.
    const std::u16string hex = encrypt(true);
    std::vector<platform::Variant> args = {platform::Variant(hex), platform::Variant(u"k"),
                                           platform::Variant(std::int16_t{1})};
    EXPECT_EQ(object.invoke("DecryptString", platform::MemberKind::Method, args),
              platform::Variant(u"abc"));
    args = {platform::Variant(encrypt(false)), platform::Variant(u"k")};
    EXPECT_EQ(object.invoke("DecryptString", platform::MemberKind::Method, args),
              platform::Variant(u"abc"));
    // The rewritten Text must travel back through the argument list to reach a late-bound caller.
    EXPECT_EQ(args[0], platform::Variant(hex));
}

class RijndaelFiles : public platform::testing::ScratchTest {
protected:
    clsRijndael r_;
};

TEST_F(RijndaelFiles, SizesAndRoundTrip) {
    std::mt19937 rng(3);
    const auto source = path("source"), encrypted = path("encrypted"),
               decrypted = path("decrypted");
    // Each file byte becomes a two-byte character, so 300 bytes need 4 + 600 = 604, rounded up to
    // 608.
    const std::pair<std::size_t, std::size_t> sizes[] = {{10, 32}, {14, 32}, {15, 64}, {300, 608}};
    for (const auto& [n, encryptedSize] : sizes) {
        const Bytes content = randomBytes(n, rng);
        write(source, content);
        ASSERT_TRUE(r_.EncryptFile(source, encrypted, true, u"file key"));
        EXPECT_EQ(read(encrypted).size(), encryptedSize);
        // The file holds the raw ciphertext of the text read one character per byte.
        EXPECT_EQ(platform::text::fromAnsi(read(encrypted)),
                  r_.EncryptString(platform::text::fromAnsi(content), u"file key"));
        ASSERT_TRUE(r_.DecryptFile(encrypted, decrypted, true, u"file key"));
        EXPECT_EQ(read(decrypted), content);
    }
    // A valid frame of size 0 is an empty file.
    write(source, {});
    ASSERT_TRUE(r_.EncryptFile(source, encrypted, true, u"k"));
    EXPECT_EQ(read(encrypted).size(), 32u);
    // Existing content shows that an empty payload still replaces the file.
    write(decrypted, {1, 2, 3});
    EXPECT_TRUE(r_.DecryptFile(encrypted, decrypted, true, u"k"));
    EXPECT_TRUE(read(decrypted).empty());
}

TEST_F(RijndaelFiles, FailuresLeaveOutFileAlone) {
    const auto source = path("source"), encrypted = path("encrypted"), out = path("out");
    write(source, {'s', 'e', 'c', 'r', 'e', 't'});
    // Overwrite can be false here because the target does not exist yet.
    ASSERT_TRUE(r_.EncryptFile(source, encrypted, false, u"right"));
    write(out, {7, 7, 7});
    const Bytes before = read(out);
    EXPECT_FALSE(r_.EncryptFile(source, out, false, u"right"));
    EXPECT_FALSE(r_.DecryptFile(encrypted, out, false, u"right"));
    // A wrong key, a length that is not whole blocks, an empty file: no valid frame.
    EXPECT_FALSE(r_.DecryptFile(encrypted, out, true, u"wrong"));
    write(source, Bytes(33, 1));
    EXPECT_FALSE(r_.DecryptFile(source, out, true, u"right"));
    write(source, {});
    // Even empty content encrypts to one block, so a source of no bytes cannot be a ciphertext.
    EXPECT_FALSE(r_.DecryptFile(source, out, true, u"right"));
    EXPECT_FALSE(r_.EncryptFile(path("missing"), out, true, u"right"));
    // One comparison covers all the refused calls above, which share this target.
    EXPECT_EQ(read(out), before);
    EXPECT_FALSE(r_.DecryptFile(path("missing"), path("created"), true));
    // A failure must not leave a new, empty target behind either.
    EXPECT_FALSE(exists(path("created")));
    // Overwrite replaces.
    EXPECT_TRUE(r_.DecryptFile(encrypted, out, true, u"right"));
    EXPECT_EQ(read(out), (Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
}

}  // namespace
}  // namespace ravelin
