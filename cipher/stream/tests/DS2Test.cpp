#include <gtest/gtest.h>

#include <random>

#include "cipher/stream/clsDS2.h"
#include "platform/component/ClassBuilder.h"
#include "platform/component/Error.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/ScratchFolder.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

using platform::testing::randomBytes;

using Bytes = std::vector<std::uint8_t>;
using platform::testing::RaisesError;

// The passes as the format defines them, index by index, to hold the fast ones against.
std::uint8_t sumMod255(int v, int k) {
    return static_cast<std::uint8_t>((v + k) % 255);
}

void referenceEncryptPass(Bytes& d, const Bytes& key) {
    const std::size_t u = key.size() - 1;
    std::size_t k = 0;
    for (std::size_t p = 0; p + 1 < d.size(); ++p, ++k) {
        if (k == u) k = 0;
        const std::uint8_t x1 = d[p] ^ sumMod255(d[p + 1], key[k]);
        const std::uint8_t y1 = d[p + 1] ^ x1;
        d[p] = x1 ^ sumMod255(y1, key[k + 1]);
        d[p + 1] = y1;
    }
}

void referenceDecryptPass(Bytes& d, const Bytes& key) {
    if (d.size() < 2) return;
    const std::size_t u = key.size() - 1;
    std::size_t k = (d.size() - 1) % u;
    for (std::size_t p = d.size() - 1; p >= 1; --p, --k) {
        if (k == 0) k = u;
        const std::uint8_t x1 = d[p - 1] ^ sumMod255(d[p], key[k]);
        const std::uint8_t y = d[p] ^ x1;
        d[p - 1] = x1 ^ sumMod255(y, key[k - 1]);
        d[p] = y;
    }
}

TEST(Ds2Passes, MatchTheDefinitionForEveryLengthAndKeyPeriod) {
    std::mt19937 rng(7);
    for (const std::size_t keyLength : {3, 4, 5, 9, 40}) {
        const Bytes key = randomBytes(keyLength, rng);
        const ds2::WindowKeys keys(key);
        for (std::size_t n = 0; n < 90; n += (n < 20 ? 1 : 7)) {
            const Bytes data = randomBytes(n, rng);
            Bytes expected = data, fast = data;
            referenceEncryptPass(expected, key);
            ds2::encryptPass(fast, keys);
            ASSERT_EQ(fast, expected) << "encrypt, length " << n << ", key " << keyLength;

            expected = data;
            fast = data;
            referenceDecryptPass(expected, key);
            ds2::decryptPasses<1>(fast, keys);
            ASSERT_EQ(fast, expected) << "decrypt, length " << n << ", key " << keyLength;

            // Passes run side by side give what they give one after the other.
            for (std::size_t i = 1; i < ds2::kPassesAtOnce; ++i)
                referenceDecryptPass(expected, key);
            fast = data;
            ds2::decryptPasses<ds2::kPassesAtOnce>(fast, keys);
            ASSERT_EQ(fast, expected) << "grouped decrypt, length " << n << ", key " << keyLength;
        }
    }
}

// The sixteen passes swept a region at a time, regions cut anywhere (down to a byte), as the
// file roads drive them: forward from the frame's start, backward from its end, the bytes a call
// leaves unfinished taken into the next region.
TEST(Ds2Sweep, GivesTheSixteenPassesWhereverTheRegionsAreCut) {
    std::mt19937 rng(11);
    for (const std::size_t keyLength : {3, 5, 40}) {
        const Bytes key = randomBytes(keyLength, rng);
        const ds2::WindowKeys keys(key);
        for (const std::size_t length : {2, 3, 17, 33, 34, 90, 257, 1000, 5000}) {
            const Bytes frame = randomBytes(length, rng);
            for (const std::size_t most : {1, 7, 40, 300}) {
                SCOPED_TRACE(::testing::Message() << "key " << keyLength << ", length " << length
                                                  << ", regions up to " << most);
                const auto cut = [&] { return 1 + rng() % most; };
                Bytes expected = frame, swept = frame;
                for (int pass = 0; pass < 16; ++pass) referenceEncryptPass(expected, key);
                ds2::Sweep forward(keys, length, ds2::Sweep::Direction::Forward);
                for (std::size_t from = 0, end = 0; end < length;) {
                    end = std::min(length, end + cut());
                    from += forward.run(swept.data() + from, from, end - from, end == length);
                }
                ASSERT_EQ(swept, expected) << "forward";

                for (int pass = 0; pass < 16; ++pass) referenceDecryptPass(expected, key);
                ds2::Sweep backward(keys, length, ds2::Sweep::Direction::Backward);
                for (std::size_t begin = length, top = length; begin > 0;) {
                    begin -= std::min(begin, cut());
                    const std::size_t final =
                        backward.run(swept.data() + begin, begin, top - begin, begin == 0);
                    top -= final;
                }
                ASSERT_EQ(swept, frame) << "backward";
            }
        }
    }
}

// A frame with the given fillers (drawn for positions 0, 1, 2, L - 1, L - 2), encrypted as the
// class does it.
Bytes encryptedFrame(const Bytes& payload, const Bytes& key, std::array<std::uint8_t, 5> fill) {
    Bytes d = {fill[0], fill[1], fill[2]};
    d.insert(d.end(), payload.begin(), payload.end());
    d.push_back(fill[4]);
    d.push_back(fill[3]);
    for (int pass = 0; pass < 16; ++pass) referenceEncryptPass(d, key);
    return d;
}

const std::vector<int> kPassPercents = {6,  12, 19, 25, 31, 38, 44, 50,
                                        56, 62, 69, 75, 81, 88, 94, 100};

TEST(clsDS2, DecryptsAFrameAndReportsEveryPass) {
    clsDS2 ds2;
    std::vector<int> events;
    ds2.Progress.connect([&](std::int16_t& p) {
        events.push_back(p);
        p = 0;  // not read back
    });
    Bytes key = {'k', 'e', 'y', '!'};
    Bytes data = encryptedFrame({'a', 'b', 'c'}, key, {9, 8, 7, 6, 5});
    const platform::Variant result = ds2.DecryptByte(data, key);
    EXPECT_EQ(data, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(result, platform::Variant(Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(events, kPassPercents);

    events.clear();
    Bytes payload = {1, 2, 3, 4, 5, 6, 7};
    const platform::Variant copy = ds2.EncryptByte(payload, key);
    EXPECT_EQ(events, kPassPercents);
    EXPECT_EQ(payload.size(), 12u);
    EXPECT_EQ(copy, platform::Variant(payload));
}

TEST(clsDS2, FrameHasRandomFillersAroundThePayload) {
    clsDS2 ds2;
    Bytes key = {1, 2, 3, 4, 5};
    const Bytes payload = {10, 20, 30, 40};
    Bytes first = payload, second = payload;
    ds2.EncryptByte(first, key);
    ds2.EncryptByte(second, key);
    EXPECT_NE(first, second);
    for (Bytes frame : {first, second}) {
        ASSERT_EQ(frame.size(), payload.size() + 5);
        for (int pass = 0; pass < 16; ++pass) referenceDecryptPass(frame, key);
        EXPECT_EQ(Bytes(frame.begin() + 3, frame.end() - 2), payload);
        for (const std::size_t at : {0, 1, 2, 7, 8}) {
            EXPECT_GE(frame[at], 1);
            EXPECT_LE(frame[at], 254);
        }
    }
}

TEST(clsDS2, ShortKeysAreLengthenedInTheCallersArray) {
    clsDS2 ds2;
    const std::pair<Bytes, Bytes> cases[] = {
        {{}, {1, 1, 1}},
        {{7}, {7, 1, 1}},
        {{7, 8}, {7, 8, 1}},
        {{7, 8, 9}, {7, 8, 9}},
        {{7, 8, 9, 10}, {7, 8, 9, 10}},
    };
    for (const auto& [given, extended] : cases) {
        Bytes key = given, data = {1, 2, 3};
        ds2.EncryptByte(data, key);
        EXPECT_EQ(key, extended);
        key = given;
        ds2.DecryptByte(data, key);
        EXPECT_EQ(key, extended);
        EXPECT_EQ(data, (Bytes{1, 2, 3}));
    }
}

TEST(clsDS2, EquivalentKeys) {
    clsDS2 ds2;
    const Bytes payload = {'p', 'a', 'y', 'l', 'o', 'a', 'd', '!', '!'};
    auto decryptsUnder = [&](Bytes encryptKey, Bytes decryptKey) {
        Bytes data = payload;
        ds2.EncryptByte(data, encryptKey);
        ds2.DecryptByte(data, decryptKey);
        return data == payload;
    };
    EXPECT_TRUE(decryptsUnder({}, {1}));
    EXPECT_TRUE(decryptsUnder({1}, {1, 1, 1}));
    // 0 and 255 are one key byte to the mod-255 sum.
    EXPECT_TRUE(decryptsUnder({0, 5, 255, 9}, {255, 5, 0, 9}));
    EXPECT_FALSE(decryptsUnder({1, 5, 254, 9}, {1, 5, 253, 9}));
}

TEST(clsDS2, LimitsAndEdges) {
    clsDS2 ds2;
    // The key index is a signed 16-bit integer.
    Bytes data = {1, 2, 3};
    Bytes longest(32768, 3), tooLong(32769, 3);
    EXPECT_NO_THROW(ds2.EncryptByte(data, longest));
    data = {1, 2, 3};
    EXPECT_THAT([&] { ds2.EncryptByte(data, tooLong); }, RaisesError(6));
    EXPECT_EQ(data, (Bytes{1, 2, 3}));

    // An empty payload is the frame of fillers alone, and comes back empty.
    Bytes key = {1, 2, 3};
    Bytes empty;
    ds2.EncryptByte(empty, key);
    EXPECT_EQ(empty.size(), 5u);
    ds2.DecryptByte(empty, key);
    EXPECT_TRUE(empty.empty());

    // Fewer than five bytes: the passes and their events run, then error 9.
    int events = 0;
    ds2.Progress.connect([&](std::int16_t&) { ++events; });
    for (const std::size_t n : {0, 1, 4}) {
        Bytes shortData(n, 9);
        events = 0;
        EXPECT_THAT([&] { ds2.DecryptByte(shortData, key); }, RaisesError(9)) << n;
        EXPECT_EQ(events, 16);
    }
    EXPECT_THAT([&] { ds2.DecryptString(u"", u"key"); }, RaisesError(9));

    // A wrong key is not detected: L - 5 bytes of something else.
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes frame = payload;
    ds2.EncryptByte(frame, key);
    Bytes wrong = {3, 2, 1};
    EXPECT_NO_THROW(ds2.DecryptByte(frame, wrong));
    EXPECT_EQ(frame.size(), payload.size());
    EXPECT_NE(frame, payload);
}

TEST(clsDS2, HexadecimalForms) {
    clsDS2 ds2;
    EXPECT_EQ(ds2.EnHex(u"\x0A\xFF"), u"0AFF");
    EXPECT_EQ(ds2.EnHex(u"A\u20AC\u4E00"), u"41803F");  // the euro sign is 0x80; no byte: '?'
    EXPECT_EQ(ds2.EnHex(u""), u"");

    const std::u16string cipher = ds2.EncryptString(u"abc", u"secret");
    ASSERT_EQ(cipher.size(), 16u);
    for (const char16_t c : cipher)
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    std::u16string lower = cipher;
    for (auto& c : lower) c = static_cast<char16_t>(std::tolower(c));
    EXPECT_EQ(ds2.DecryptString(cipher, u"secret"), u"abc");
    EXPECT_EQ(ds2.DecryptString(lower, u"secret"), u"abc");
    // Text and key go through the ANSI code page, one byte per character.
    EXPECT_EQ(ds2.DecryptString(ds2.EncryptString(u"\u20AC\x9D\xFF", u"\u2122k"), u"\u2122k"),
              u"\u20AC\x9D\xFF");
}

TEST(clsDS2, PiecesThatAreNotHexadecimalGiveTheirLeadingDigits) {
    clsDS2 ds2;
    Bytes key = {'k', 'e', 'y'};
    Bytes expected = {0x00, 0x05, 0x4A, 0x00, 0xC3, 0x0E, 0x00, 0x0A};
    const Bytes payload = [&] {
        Bytes d = expected;
        ds2.DecryptByte(d, key);
        return d;
    }();
    // "zz" and "G1" have none (0), "5x" one (5), and the final single digit stands alone.
    EXPECT_EQ(ds2.DecryptString(u"zz5x4aG1c30E\u0660 A", u"key"),
              platform::text::fromAnsi(payload));
}

class Ds2Files : public platform::testing::ScratchTest {
protected:
    clsDS2 ds2_;
};

TEST_F(Ds2Files, RoundTripSizesAndResults) {
    const auto source = path("source"), encrypted = path("encrypted"),
               decrypted = path("decrypted");
    const Bytes content = {'0', '1', '2', '3', '4', '5', '6', '7', '8', ' '};  // ends in a space
    write(source, content);
    EXPECT_TRUE(ds2_.EncryptFile(source, encrypted, false, u"key"));
    EXPECT_EQ(read(encrypted).size(), 16u);
    EXPECT_TRUE(ds2_.DecryptFile(encrypted, decrypted, false, u"key"));
    EXPECT_EQ(read(decrypted), content);  // the space appended on the way in is taken off again

    // An empty file: the single space on the way in, nothing on the way out.
    write(source, {});
    EXPECT_TRUE(ds2_.EncryptFile(source, encrypted, true, u"key"));
    EXPECT_EQ(read(encrypted).size(), 6u);
    EXPECT_TRUE(ds2_.DecryptFile(encrypted, decrypted, true, u"key"));
    EXPECT_TRUE(read(decrypted).empty());
    // No key at all is the key 1, 1, 1.
    write(source, content);
    EXPECT_TRUE(ds2_.EncryptFile(source, encrypted, true));
    Bytes data = read(encrypted), key = {1, 1, 1};
    ds2_.DecryptByte(data, key);
    EXPECT_EQ(data, (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', ' ', ' '}));
    // The same file in and out is replaced by its ciphertext, and back.
    EXPECT_TRUE(ds2_.EncryptFile(source, source, true, u"k"));
    EXPECT_TRUE(ds2_.DecryptFile(source, source, true, u"k"));
    EXPECT_EQ(read(source), content);
}

TEST_F(Ds2Files, FalseWithoutChange) {
    const auto source = path("source"), out = path("out");
    write(source, {1, 2, 3});
    write(out, {9, 9});
    EXPECT_FALSE(ds2_.EncryptFile(source, out, false, u"key"));
    EXPECT_FALSE(ds2_.DecryptFile(source, out, false, u"key"));
    EXPECT_EQ(read(out), (Bytes{9, 9}));
    EXPECT_FALSE(ds2_.EncryptFile(path("missing"), path("new"), true, u"key"));
    EXPECT_FALSE(exists(path("new")));
    // A file too short to be a frame fails after the overwrite check, and leaves OutFile whole.
    write(source, {1, 2, 3, 4});
    EXPECT_FALSE(ds2_.DecryptFile(source, out, true, u"key"));
    EXPECT_EQ(read(out), (Bytes{9, 9}));
    EXPECT_FALSE(ds2_.EncryptFile(source, path("no-such-folder/out"), true, u"key"));
    // Overwrite replaces.
    EXPECT_TRUE(ds2_.EncryptFile(source, out, true, u"key"));
    EXPECT_EQ(read(out).size(), 10u);
}

TEST(clsDS2, LateBoundSurface) {
    clsDS2 ds2;
    platform::Dispatch& object = ds2;
    ASSERT_EQ(platform::queryInterface<_clsDS2>(object), &ds2);
    const char* names[] = {"DecryptByte", "DecryptFile",   "DecryptString", "EncryptByte",
                           "EncryptFile", "EncryptString", "EnHex"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ds2.classInfo().idOfName(names[i]), platform::kFirstMethodId + i) << names[i];
    }

    std::vector<platform::Variant> events;
    ds2.eventSource().connect([&](platform::DispId id, std::span<platform::Variant> args) {
        EXPECT_EQ(id, 1);
        events.push_back(args[0]);
    });
    // The byte operations write DS and a lengthened Key back into the caller's variants.
    std::vector<platform::Variant> args = {platform::Variant(Bytes{1, 2, 3}),
                                           platform::Variant(Bytes{})};
    const auto result = object.invoke("encryptbyte", platform::MemberKind::Method, args);
    EXPECT_EQ(args[1], platform::Variant(Bytes{1, 1, 1}));
    EXPECT_EQ(result, args[0]);
    EXPECT_EQ(args[0].toBytes().size(), 8u);
    ASSERT_EQ(events.size(), 16u);
    EXPECT_EQ(events.front(), platform::Variant(std::int16_t{6}));

    // The string operations take Text and Key by value.
    std::vector<platform::Variant> text = {platform::Variant(u"abc"), platform::Variant(u"key")};
    const auto cipher = object.invoke("EncryptString", platform::MemberKind::Method, text);
    EXPECT_EQ(text[0], platform::Variant(u"abc"));
    std::vector<platform::Variant> back = {cipher, platform::Variant(u"key")};
    EXPECT_EQ(object.invoke("DecryptString", platform::MemberKind::Method, back),
              platform::Variant(u"abc"));
    EXPECT_EQ(back[0], cipher);
}

}  // namespace
}  // namespace ravelin
