#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher/stream/clsRC4.h"
#include "cipher/stream/tests/ByteProgress.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/VectorFile.h"
#include "platform/text/CodePage.h"
#include "platform/text/Hex.h"

namespace ravelin {
namespace {

using platform::testing::patternBytes;
using platform::text::fromAnsi;

// Each row: key bytes, an offset, the keystream from that offset. Encrypting zero bytes shows
// the keystream; the string operation must give the same.
TEST(clsRC4, KeystreamVectors) {
    for (const auto& row : platform::testing::readVectorFile("rc4.txt", 3)) {
        SCOPED_TRACE(row.where());
        const std::u16string key = fromAnsi(row.bytes(0));
        const std::size_t offset = std::stoul(row.fields[1]);
        const ByteArray expected = row.bytes(2);
        clsRC4 rc4;
        ByteArray zeros(offset + expected.size());
        rc4.EncryptByte(zeros, key);
        EXPECT_EQ(ByteArray(zeros.begin() + offset, zeros.end()), expected);
        const std::u16string text =
            rc4.EncryptString(std::u16string(offset + expected.size(), u'\0'));
        EXPECT_EQ(text.substr(offset), fromAnsi(expected));
    }
}

TEST(clsRC4, SameKeystreamEveryCall) {
    clsRC4 rc4;
    rc4.setKey(u"Secret");
    const ByteArray data = patternBytes(1000);
    ByteArray once = data, twice = data;
    rc4.EncryptByte(once);
    rc4.EncryptByte(twice);
    EXPECT_EQ(once.size(), data.size());
    EXPECT_EQ(once, twice);
    EXPECT_NE(once, data);
    rc4.DecryptByte(once);
    EXPECT_EQ(once, data);
    // Setting the same text again changes nothing.
    rc4.setKey(u"Secret");
    rc4.DecryptByte(twice);
    EXPECT_EQ(twice, data);
}

TEST(clsRC4, KeyBytesPastThe256thAreUnused) {
    std::u16string longKey;
    for (int i = 0; i < 300; ++i) longKey.push_back(static_cast<char16_t>(u'A' + i % 26));
    clsRC4 a, b;
    ByteArray x = patternBytes(64), y = patternBytes(64);
    a.EncryptByte(x, longKey);
    b.EncryptByte(y, longKey.substr(0, 256));
    EXPECT_EQ(x, y);
    ByteArray z = patternBytes(64);
    b.EncryptByte(z, longKey.substr(0, 255));
    EXPECT_NE(x, z);
}

TEST(clsRC4, NewInstanceLeavesDataUnchanged) {
    clsRC4 rc4;
    std::vector<int> events;
    rc4.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    ByteArray one = {0x42};
    rc4.EncryptByte(one);
    EXPECT_EQ(one, ByteArray{0x42});
    EXPECT_EQ(events, (std::vector<int>{0, 100}));
    // The empty text equals the remembered one: nothing happens, still the zero keystream.
    EXPECT_NO_THROW(rc4.setKey(u""));
    ByteArray data = patternBytes(300);
    rc4.DecryptByte(data);
    EXPECT_EQ(data, patternBytes(300));
    EXPECT_EQ(rc4.EncryptString(u""), u"");
}

TEST(clsRC4, EmptyKeyAfterAnotherIsError11AndLeavesTheIdentity) {
    clsRC4 rc4;
    rc4.setKey(u"abc");
    EXPECT_THAT([&] { rc4.setKey(u""); }, platform::testing::RaisesError(11, u"Division by zero"));
    // The keystream of the identity permutation.
    ByteArray zeros(8);
    rc4.EncryptByte(zeros);
    EXPECT_EQ(platform::text::toHex(zeros), "0205070D0D171F28");
    EXPECT_NO_THROW(rc4.setKey(u""));
    // An empty key argument is no assignment at all.
    ByteArray again(8);
    rc4.EncryptByte(again, u"");
    EXPECT_EQ(again, zeros);
}

// Progress is checked per stretch of bytes; the events must be those of a step after every
// byte, also when a handler rewrites Percent.
TEST(clsRC4, ProgressByteByByte) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 260; ++n) lengths.push_back(n);
    for (std::size_t n : {999u, 1000u, 1001u, 4095u, 4096u, 4097u, 65537u, 100003u}) {
        lengths.push_back(n);
    }
    clsRC4 rc4;
    rc4.setKey(u"progress");
    for (const std::size_t n : lengths) {
        SCOPED_TRACE(n);
        std::vector<int> events;
        const int cookie = rc4.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
        ByteArray data(n);
        rc4.EncryptByte(data);
        rc4.Progress.disconnect(cookie);
        EXPECT_EQ(events, testing::byteByByteEvents(n));
    }
    // 1000 bytes: every percent once, then the closing 100.
    std::vector<int> events, every(101);
    for (int i = 0; i <= 100; ++i) every[i] = i;
    rc4.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    ByteArray thousand(1000);
    rc4.EncryptByte(thousand);
    EXPECT_EQ(events, every);
}

TEST(clsRC4, HandlerThatSetsPercentTo100) {
    const auto handler = [](std::vector<int>& log) {
        return [&log](std::int32_t& p) {
            log.push_back(p);
            if (p == 99) p = 100;
        };
    };
    std::vector<int> ours, reference;
    clsRC4 rc4;
    rc4.Progress.connect(handler(ours));
    ByteArray data(200);
    rc4.EncryptByte(data, u"k");
    testing::runByteByByte(200, handler(reference));
    EXPECT_EQ(ours, reference);
    EXPECT_EQ(ours.back(), 99);  // no closing 100: the handler left 100 in Percent
}

}  // namespace
}  // namespace ravelin
