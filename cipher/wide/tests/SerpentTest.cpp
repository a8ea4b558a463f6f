/*
 * Checks the block cipher and the string component built on it against independent results. The
 * cipher tests move between the class's group order and the usual one with reverseGroups, then
 * compare with a vector file and with Nettle. The clsSerpent tests build the expected key and
 * frame bytes by hand, run them through encryptBlocks, and compare with the component's strings,
 * one character per ciphertext byte. Later tests record the component's events and host yields.
 * The event pump is process-wide state, so tests that install one must put another back before
 * their captured locals go away.
 */
#include <gtest/gtest.h>
#include <nettle/serpent.h>

#include <algorithm>
#include <random>

#include "cipher/wide/clsSerpent.h"
#include "platform/component/ClassBuilder.h"
#include "platform/component/EventPump.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/VectorFile.h"
#include "platform/text/CodePage.h"
#include "platform/text/Hex.h"

namespace ravelin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// This class takes the 4-byte groups of a block and of a key last first.
Bytes reverseGroups(const Bytes& b) {
    // Bytes inside a group keep their order; only the groups swap ends, so in a 16-byte block
    // group 0 lands at offset 12. Applying it twice restores the input when the size is a multiple
    // of 4, which is why one helper serves both directions.
    Bytes out(b.size());
    for (std::size_t g = 0; g < b.size() / 4; ++g) {
        std::copy_n(b.begin() + 4 * g, 4, out.end() - 4 * (g + 1));
    }
    return out;
}

// The key must hold at least 32 bytes, because the span reads that many from the pointer without
// looking at the vector's size. Data is a copy worked on in place, so the caller's vector stays as
// it was, and the division counts whole blocks only.
Bytes encryptBlocks(const Bytes& key, Bytes data) {
    const serpent::Cipher cipher(std::span<const std::uint8_t, 32>(key.data(), 32));
    cipher.encryptBlocks(data.data(), data.size() / 16);
    return data;
}

Bytes decryptBlocks(const Bytes& key, Bytes data) {
    const serpent::Cipher cipher(std::span<const std::uint8_t, 32>(key.data(), 32));
    cipher.decryptBlocks(data.data(), data.size() / 16);
    return data;
}

// Standard Serpent in the usual byte order, shorter keys with the standard's one-bit fill.
TEST(SerpentBlockCipher, IsStandardSerpentWithTheGroupsReversed) {
    const auto rows = platform::testing::readVectorFile("serpent.txt", 3);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where());
        Bytes key = row.bytes(0);
        // A 16-byte key gets 0x01 at index 16 and zeros from 17 to 31. This has to come before the
        // reversal, which moves the group holding the 0x01 from offset 16 to offset 12.
        if (key.size() < 32) {
            key.push_back(0x01);
            key.resize(32);
        }
        const Bytes ours = reverseGroups(key);
        const Bytes cipher = encryptBlocks(ours, reverseGroups(row.bytes(1)));
        EXPECT_EQ(reverseGroups(cipher), row.bytes(2));
        EXPECT_EQ(reverseGroups(decryptBlocks(ours, cipher)), row.bytes(1));
    }
    // Without the count, an empty or shortened vector file would let the loop pass with little or
    // nothing checked.
    EXPECT_EQ(rows.size(), 30u);
}

// Blocks worked on together, and a last batch that is not full, give each block's own result.
TEST(SerpentBlockCipher, BatchesAgreeWithTheReference) {
    // The fixed seed gives the same keys and data on every run, so a failure can be reproduced.
    std::mt19937 rng(33);
    // 17 is one block past 16, and 40 is two sixteens and 8 more, so counts on and off a round
    // number are both covered.
    for (const std::size_t blocks : {1, 5, 16, 17, 40}) {
        const Bytes key = platform::testing::randomBytes(32, rng);
        const Bytes data = platform::testing::randomBytes(16 * blocks, rng);
        serpent_ctx ctx;
        const Bytes standardKey = reverseGroups(key);
        serpent256_set_key(&ctx, standardKey.data());
        Bytes expected(data.size());
        // The reference encrypts one block per call, so the expected bytes cannot depend on how
        // blocks are grouped.
        for (std::size_t t = 0; t < data.size(); t += 16) {
            const Bytes block = reverseGroups(Bytes(data.begin() + t, data.begin() + t + 16));
            Bytes out(16);
            serpent_encrypt(&ctx, 16, out.data(), block.data());
            const Bytes ours = reverseGroups(out);
            std::copy(ours.begin(), ours.end(), expected.begin() + t);
        }
        EXPECT_EQ(encryptBlocks(key, data), expected) << blocks;
        EXPECT_EQ(decryptBlocks(key, expected), data) << blocks;
    }
}

// Decryption hands back the zero fill instead of stripping it, so expected plaintexts are padded
// to the whole block length. A total below the text's length would cut the text.
std::u16string withNuls(std::u16string_view text, std::size_t total) {
    std::u16string s(text);
    s.resize(total, u'\0');
    return s;
}

TEST(clsSerpent, ZeroFilledBlocks) {
    clsSerpent s;
    std::u16string cipher = s.EncryptString(u"abc", u"key");
    ASSERT_EQ(cipher.size(), 16u);
    EXPECT_EQ(s.DecryptString(cipher, u"key"), withNuls(u"abc", 16));
    // The frame is the text's bytes and zeros, nothing else.
    Bytes key(32);
    std::copy_n("key", 3, key.begin());
    Bytes frame = {'a', 'b', 'c'};
    frame.resize(16);
    EXPECT_EQ(platform::text::toAnsi(cipher), encryptBlocks(key, frame));

    // Text length against ciphertext length: no text still makes one block, an exact fit adds no
    // further block, and one character more starts a second.
    const std::pair<std::size_t, std::size_t> sizes[] = {{0, 16}, {16, 16}, {17, 32}};
    for (const auto& [n, bytes] : sizes) {
        std::u16string c = s.EncryptString(std::u16string(n, u'\xE9'));
        EXPECT_EQ(c.size(), bytes) << n;
        EXPECT_EQ(s.DecryptString(c), withNuls(std::u16string(n, u'\xE9'), bytes));
    }
    // Electronic codebook: the same blocks give the same ciphertext.
    const std::u16string twice = s.EncryptString(u"0123456789abcdef0123456789abcdef", u"k");
    // The text is the same 16 characters twice, so its two blocks are equal and no chaining may
    // make their ciphertexts differ.
    EXPECT_EQ(twice.substr(0, 16), twice.substr(16));
    EXPECT_EQ(twice, s.EncryptString(u"0123456789abcdef0123456789abcdef", u"k"));
}

TEST(clsSerpent, KeyIsTheFirst32CharactersZeroFilled) {
    clsSerpent s;
    const std::u16string text = u"key rules";
    const std::u16string k32(32, u'k');
    EXPECT_EQ(s.EncryptString(text, k32), s.EncryptString(text, k32 + u"more"));
    // With 31 characters the last key byte is zero instead of 'k', so the 32nd character must
    // count.
    EXPECT_NE(s.EncryptString(text, k32), s.EncryptString(text, std::u16string(31, u'k')));
    EXPECT_EQ(s.EncryptString(text), s.EncryptString(text, u""));
    EXPECT_EQ(s.EncryptString(text), s.EncryptString(text, std::u16string(32, u'\0')));
    // A 16-character key is zero-filled to 256 bits, not given the standard's one-bit fill.
    const std::u16string key16 = u"0123456789abcdef";
    Bytes key(32);
    std::copy(key16.begin(), key16.end(), key.begin());
    Bytes frame(16);
    std::copy(text.begin(), text.end(), frame.begin());
    EXPECT_EQ(platform::text::toAnsi(s.EncryptString(text, key16)), encryptBlocks(key, frame));
}

TEST(clsSerpent, ProgressAfterEveryBlock) {
    clsSerpent s;
    std::vector<int> events;
    s.Progress.connect([&](std::int16_t& p) {
        events.push_back(p);
        p = 7;  // not read back
    });
    struct Case {
        std::size_t length;
        std::vector<int> encrypting, decrypting;
    };
    // Each event gives the block's starting offset as a rounded percentage of the length: for 48
    // bytes, 0, 16 and 32 give 0, 33 and 67. Encrypting differs only in its last block, which
    // reports 100 in place of that value.
    const Case cases[] = {
        {16, {100}, {0}},
        {32, {0, 100}, {0, 50}},
        {48, {0, 33, 100}, {0, 33, 67}},
        {64, {0, 25, 50, 100}, {0, 25, 50, 75}},
    };
    for (const auto& c : cases) {
        events.clear();
        std::u16string cipher = s.EncryptString(std::u16string(c.length, u'z'), u"k");
        EXPECT_EQ(events, c.encrypting) << c.length;
        events.clear();
        s.DecryptString(cipher, u"k");
        EXPECT_EQ(events, c.decrypting) << c.length;
    }
}

TEST(clsSerpent, YieldsToTheHostAfterEachEvent) {
    clsSerpent s;
    std::string order;
    s.Progress.connect([&](std::int16_t&) { order += 'e'; });
    auto previous = platform::setEventPump([&] { order += 'p'; });
    std::u16string cipher = s.EncryptString(std::u16string(40, u'z'));
    s.DecryptString(cipher);
    // The pump captures the local string by reference, so it must be replaced before the test
    // ends. It also has to go before the next call, whose expected order holds no 'p'.
    platform::setEventPump(std::move(previous));
    // 40 characters fill three blocks, so encrypting and decrypting give three event and pump
    // pairs each, six in all.
    EXPECT_EQ(order, "epepepepepep");
    order.clear();
    s.EncryptString(u"z");
    EXPECT_EQ(order, "e");

    // A pump that a handler installs on the way is used from that block on.
    clsSerpent other;
    int pumped = 0;
    other.Progress.connect([&](std::int16_t& percent) {
        if (percent == 50) platform::setEventPump([&] { ++pumped; });
    });
    std::u16string text(64, u'z');
    other.DecryptString(text);
    platform::setEventPump(nullptr);
    // Decrypting 64 characters reports 0, 25, 50 and 75. The pump goes in during the event for 50,
    // so it runs after that one and after 75.
    EXPECT_EQ(pumped, 2);
}

TEST(clsSerpent, HexadecimalForms) {
    clsSerpent s;
    // The euro sign is above U+00FF, so the text survives only if it goes through the code page
    // and not a plain narrowing to bytes.
    const std::u16string text = u"hex \u20AC form";
    const std::u16string chars = s.EncryptString(text, u"key");
    const Bytes bytes = platform::text::toAnsi(chars);
    std::u16string hex = s.EncryptString(text, u"key", true);
    EXPECT_EQ(hex, platform::text::toHex16(bytes.data(), bytes.size()));
    EXPECT_EQ(s.EncryptString(u"", u"", true).size(), 32u);

    // Reading the digits rewrites the caller's Text into the characters they stand for.
    std::u16string lower = hex;
    // Upper-case digits are what encryption writes, but decryption must accept lower case as well.
    for (auto& c : lower) c = static_cast<char16_t>(std::tolower(c));
    EXPECT_EQ(s.DecryptString(lower, u"key", true), withNuls(text, 16));
    EXPECT_EQ(lower, chars);
    std::u16string unchanged = chars;
    EXPECT_EQ(s.DecryptString(unchanged, u"key"), withNuls(text, 16));
    EXPECT_EQ(unchanged, chars);

    // Pairs that are not two digits give their leading digits, 0 when none; no error.
    std::u16string odd = u"zz5x4aG1c30E\u0660 A1234567890ABCDEF0123456789ABCDEF0";
    const Bytes decoded = {0x00, 0x05, 0x4A, 0x00, 0xC3, 0x0E, 0x00, 0xA1, 0x23, 0x45, 0x67, 0x89,
                           0x0A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    std::u16string asChars = platform::text::fromAnsi(decoded);
    EXPECT_EQ(s.DecryptString(odd, u"key", true), s.DecryptString(asChars, u"key"));
    EXPECT_EQ(odd, platform::text::fromAnsi(decoded));
}

// A partial last block is decrypted as the block it would be with a zero fill, and its bytes of
// that come back: every character of the text is returned, and the block has its own event.
TEST(clsSerpent, PartialLastBlockHasItsOwnOffsetAndEvent) {
    clsSerpent s;
    std::vector<int> events;
    s.Progress.connect([&](std::int16_t& p) { events.push_back(p); });
    const std::u16string cipher = s.EncryptString(u"sixteen letters!second block", u"k");
    const std::u16string tail = u"tail";
    std::u16string damaged = cipher + tail;
    // The encryption above raised events too, and only those of the decryption are compared.
    events.clear();
    const std::u16string plain = s.DecryptString(damaged, u"k");
    EXPECT_EQ(events, (std::vector<int>{0, 44, 89}));  // 0, 16 and 32 of 36 bytes
    std::u16string zeroFilled = tail + std::u16string(12, u'\0');
    EXPECT_EQ(plain, withNuls(u"sixteen letters!second block", 32) +
                         s.DecryptString(zeroFilled, u"k").substr(0, 4));

    std::u16string seventeen = cipher.substr(0, 17);
    events.clear();
    EXPECT_EQ(s.DecryptString(seventeen, u"k").substr(0, 16), u"sixteen letters!");
    EXPECT_EQ(s.DecryptString(seventeen, u"k").size(), 17u);
    // The list covers both calls above, since it is not cleared between them. Each reports offsets
    // 0 and 16 of 17 bytes, and 16/17 rounds to 94.
    EXPECT_EQ(events, (std::vector<int>{0, 94, 0, 94}));

    std::u16string tooShort = cipher.substr(0, 15);
    events.clear();
    EXPECT_EQ(s.DecryptString(tooShort, u"k").size(), 15u);
    EXPECT_EQ(events, (std::vector<int>{0}));
}

TEST(clsSerpent, NeverRaises) {
    clsSerpent s;
    s.Progress.connect([](std::int16_t&) { throw std::runtime_error("handler"); });
    auto previous = platform::setEventPump([] { throw std::runtime_error("pump"); });
    // 20 characters need two blocks, so the second is processed after the handler and pump have
    // already thrown for the first. The full result shows that the exceptions do not cut the work
    // short.
    std::u16string cipher = s.EncryptString(std::u16string(20, u'q'), u"k");
    EXPECT_EQ(cipher.size(), 32u);
    EXPECT_EQ(s.DecryptString(cipher, u"k"), withNuls(std::u16string(20, u'q'), 32));
    platform::setEventPump(std::move(previous));
}

TEST(clsSerpent, FlagsAsPassedLateBound) {
    clsSerpent s;
    platform::Dispatch& object = s;
    ASSERT_EQ(platform::queryInterface<_clsSerpent>(object), &s);
    EXPECT_EQ(s.classInfo().idOfName("DecryptString"), platform::kFirstMethodId);
    EXPECT_EQ(s.classInfo().idOfName("EncryptString"), platform::kFirstMethodId + 1);
    std::vector<platform::Variant> percents;
    s.eventSource().connect([&](platform::DispId id, std::span<platform::Variant> args) {
        EXPECT_EQ(id, 1);
        percents.push_back(args[0]);
    });
    // The flag goes in as a variant of whatever type the caller picks, and the lower-case member
    // name shows that lookup ignores case.
    auto encrypt = [&](platform::Variant flag) {
        std::vector<platform::Variant> args = {platform::Variant(u"abc"), platform::Variant(u"k"),
                                               flag};
        return object.invoke("encryptstring", platform::MemberKind::Method, args).toText();
    };
    EXPECT_EQ(encrypt(true).size(), 32u);
    EXPECT_EQ(percents.back(), platform::Variant(std::int16_t{100}));
    // An integer -1 counts as True, so the result is again 32 digits for one 16-byte block.
    EXPECT_EQ(encrypt(std::int32_t{-1}).size(), 32u);
    EXPECT_EQ(encrypt(std::int16_t{1}).size(), 16u);  // nonzero, but not True
    // Only True reads Text as digits, and only then is the caller's Text rewritten.
    const std::u16string hex = encrypt(true);
    std::vector<platform::Variant> args = {platform::Variant(hex), platform::Variant(u"k"),
                                           platform::Variant(std::int16_t{1})};
    // With a flag of 1 the 32 digits are taken as 32 ciphertext characters, so two blocks come
    // back instead of the 16 characters that decoding would give.
    EXPECT_EQ(object.invoke("DecryptString", platform::MemberKind::Method, args).toText().size(),
              hex.size());
    EXPECT_EQ(args[0], platform::Variant(hex));
    args[2] = platform::Variant(true);
    EXPECT_EQ(object.invoke("DecryptString", platform::MemberKind::Method, args),
              platform::Variant(withNuls(u"abc", 16)));
    // The argument now holds the 16 raw ciphertext characters, the same text that encrypting
    // without the hexadecimal form returns.
    EXPECT_EQ(args[0], platform::Variant(encrypt(false)));
}

}  // namespace
}  // namespace ravelin
