#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher/stream/clsSimpleXOR.h"
#include "cipher/stream/tests/ByteProgress.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/RaisesError.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

using platform::testing::patternBytes;
using platform::testing::RaisesError;

std::u16string keyOfLength(std::size_t n) {
    std::u16string k;
    for (std::size_t i = 0; i < n; ++i) k.push_back(static_cast<char16_t>(0x21 + (i * 7) % 0xDE));
    return k;
}

TEST(clsSimpleXOR, RepeatsTheKeyFromTheStartOfEveryBuffer) {
    clsSimpleXOR x;
    ByteArray b = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'X'};
    x.EncryptByte(b, u"abc");
    EXPECT_EQ(b, (ByteArray{0, 0, 0, 0, 0, 0, 0, 'X' ^ 'b'}));
    x.DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'X'}));
    // A byte equal to its key byte becomes the character with code 0.
    EXPECT_EQ(x.EncryptString(u"aXc"), (std::u16string{u'\0', char16_t('X' ^ 'b'), u'\0'}));
    EXPECT_EQ(x.DecryptString(x.EncryptString(u"round trip")), u"round trip");
}

// The stretch-wise pass against the plain definition: byte p XOR key byte (p mod n), with the
// events of a step after every byte.
TEST(clsSimpleXOR, MatchesTheByteByByteDefinition) {
    const std::size_t keyLengths[] = {1, 2, 3, 7, 16, 63, 64, 65, 100, 4095, 4096, 4097, 9000};
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (std::size_t n : {4095u, 4096u, 4097u, 8193u, 12289u, 100003u}) lengths.push_back(n);
    for (const std::size_t keyLength : keyLengths) {
        const std::u16string key = keyOfLength(keyLength);
        const ByteArray keyBytes = platform::text::toAnsi(key);
        clsSimpleXOR x;
        x.setKey(key);
        for (const std::size_t n : lengths) {
            SCOPED_TRACE(::testing::Message() << "key " << keyLength << ", length " << n);
            ByteArray data = patternBytes(n), expected = data;
            for (std::size_t p = 0; p < n; ++p) expected[p] ^= keyBytes[p % keyLength];
            std::vector<int> events;
            const int cookie = x.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
            x.EncryptByte(data);
            x.Progress.disconnect(cookie);
            ASSERT_EQ(data, expected);
            ASSERT_EQ(events, testing::byteByByteEvents(n));
        }
    }
}

// Without key bytes every operation on a non-empty buffer is refused and changes nothing, while
// an empty buffer needs no key and raises only the closing event.
TEST(clsSimpleXOR, WithoutKeyBytesNothingButAnEmptyBufferIsTransformed) {
    struct Case {
        const char* what;
        std::vector<std::u16string> keys;  // assigned in turn
        std::int32_t error;
    };
    const Case cases[] = {
        {"no key yet", {}, 9},
        {"a new instance already remembers the empty text: assigning it gives no key bytes",
         {u""},
         9},
        {"the empty key after another", {u"abc", u""}, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clsSimpleXOR x;
        for (const auto& key : c.keys) x.setKey(key);
        std::vector<int> events;
        x.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
        ByteArray b = patternBytes(10);
        EXPECT_THAT([&] { x.EncryptByte(b); }, RaisesError(c.error));
        EXPECT_THAT([&] { x.DecryptByte(b); }, RaisesError(c.error));
        EXPECT_EQ(b, patternBytes(10));
        EXPECT_THAT([&] { x.EncryptString(u"text"); }, RaisesError(c.error));
        EXPECT_TRUE(events.empty());
        ByteArray empty;
        x.EncryptByte(empty);
        EXPECT_EQ(events, std::vector<int>{100});
        // A key argument replaces what is held.
        x.EncryptByte(b, u"abc");
        x.setKey(u"abc");
        x.DecryptByte(b);
        EXPECT_EQ(b, patternBytes(10));
    }
}

TEST(clsSimpleXOR, EmptyTextShortCut) {
    clsSimpleXOR x;
    std::vector<int> events;
    x.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    // No key needed, no event, and the key argument is not applied.
    EXPECT_EQ(x.EncryptString(u""), u"");
    EXPECT_EQ(x.DecryptString(u"", u"a key"), u"");
    EXPECT_TRUE(events.empty());
    ByteArray b = {1};
    EXPECT_THAT([&] { x.EncryptByte(b); }, RaisesError(9));
    // The byte operation has no such short cut: an empty buffer raises the closing 100.
    ByteArray empty;
    x.EncryptByte(empty);
    EXPECT_EQ(events, std::vector<int>{100});
}

}  // namespace
}  // namespace ravelin
