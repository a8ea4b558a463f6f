/*
 * Checks the shared helpers on their own: big-endian access to words and its bounds, sums and
 * differences modulo 2^32, the file probe, and the signed and little-endian word functions. The
 * expected values are written out as constants, and the file tests work in a scratch folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cipher/framework/ByteOrder.h"
#include "cipher/framework/modEncryption.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/ScratchFolder.h"

namespace ravelin::modEncryption {
namespace {

using platform::testing::RaisesError;

TEST(modEncryption, ReadsAndWritesBigEndianWords) {
    EXPECT_EQ(ReadWordBE(ByteArray{0x01, 0x02, 0x03, 0x04}, 0), 16909060u);
    EXPECT_EQ(ReadWordBE(ByteArray{0xFF, 0xFE, 0x80, 0x00, 0x01, 0x7F}, 2), 0x8000017Fu);

    ByteArray b(4);
    WriteWordBE(16909060, b, 0);
    EXPECT_EQ(b, (ByteArray{0x01, 0x02, 0x03, 0x04}));
    ByteArray wider(6, 0xAA);
    WriteWordBE(0xDEADBEEF, wider, 2);
    EXPECT_EQ(wider, (ByteArray{0xAA, 0xAA, 0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST(modEncryption, WordsOutsideTheBufferAreError9) {
    const ByteArray five(5, 1);
    // Five bytes hold a word at 0 or 1 only. 1 << 40 has 32 zero low bits, so an index cut to 32
    // bits would become 0 and wrongly pass.
    for (const std::int64_t i : {-1LL, 2LL, 5LL, 1LL << 40}) {
        EXPECT_THAT([&] { ReadWordBE(five, i); }, RaisesError(9, u"Subscript out of range")) << i;
        // A fresh copy for each index, so that a partial write before the error would show.
        ByteArray target = five;
        EXPECT_THAT([&] { WriteWordBE(0, target, i); }, RaisesError(9)) << i;
        EXPECT_EQ(target, five) << "nothing written";
    }
    EXPECT_THAT([] { ReadWordBE(ByteArray{}, 0); }, RaisesError(9));
    EXPECT_NO_THROW(ReadWordBE(five, 1));
}

TEST(modEncryption, WrappedSumsAndDifferences) {
    struct Case {
        std::uint32_t a, b, sum, difference;
    };
    // In the last case the difference is -864197532, and adding 4294967296 gives 3430769764.
    const Case cases[] = {
        {4294967295u, 1, 0, 4294967294u},
        {0, 1, 1, 4294967295u},
        {0x80000000u, 0x80000000u, 0, 0},
        {0x7FFFFFFFu, 1, 0x80000000u, 0x7FFFFFFEu},
        {123456789, 987654321, 1111111110, 3430769764u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddWrapped32(c.a, c.b), c.sum);
        EXPECT_EQ(SubWrapped32(c.a, c.b), c.difference);
    }
    static_assert(AddWrapped32(4294967295u, 1) == 0 && SubWrapped32(0, 1) == 4294967295u);
}

using Files = platform::testing::ScratchTest;

TEST_F(Files, PathExistsWhenTheFilesLengthCanBeRead) {
    write(path("empty"), {});
    EXPECT_TRUE(PathExists(path("empty")));
    EXPECT_FALSE(PathExists(path("missing")));
    // A folder exists but has no file length to read, so it counts as missing.
    EXPECT_FALSE(PathExists(scratch_.folder().u16string()));
    EXPECT_FALSE(PathExists(u""));
}

TEST(ByteOrder, SignedReadingOfAWord) {
    EXPECT_EQ(bytes::asSigned(0), 0);
    EXPECT_EQ(bytes::asSigned(0x7FFFFFFF), 2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int.
    EXPECT_EQ(bytes::asSigned(0x80000000), -2147483647 - 1);
    EXPECT_EQ(bytes::asSigned(0xFFFFFFFF), -1);
    std::uint8_t b[4];
    bytes::store32le(b, 0x01020304);
    EXPECT_EQ(b[0], 0x04);
    // The bytes lie in memory as 04 03 02 01, so reading them in the opposite order reverses the
    // word.
    EXPECT_EQ(bytes::load32be(b), 0x04030201u);
}

}  // namespace
}  // namespace ravelin::modEncryption
