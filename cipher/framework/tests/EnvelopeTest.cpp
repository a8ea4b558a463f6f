/*
 * Runs the envelope's encrypt and decrypt with toy block ciphers whose chaining can be undone by
 * hand, so that frame bytes can be compared directly. The tests cover the frame layout, the filler
 * words, the word orders, the percent events and the two decryption errors. Both calls transform
 * the buffer in place, so a test looks at the buffer it passed in. A separate Recorder for each
 * pass keeps the events apart, and its rewrite hook plays a handler that changes the percent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "cipher/framework/CipherEnvelope.h"
#include "cipher/testing/ProgressRecorder.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/RaisesError.h"

namespace ravelin::envelope {
namespace {

using Recorder = testing::ProgressRecorder;

// Equals 0x80040000 read as a signed 32-bit value. Unlike the description and the source, it is
// not handed to decrypt, so the envelope has to supply this number itself.
constexpr std::int32_t kSizeErrorNumber = -2147221504;
const std::u16string kSizeError = u"Incorrect size descriptor in Test decryption";

// A block cipher that only XORs a constant into each word (the identity with key 0): the frame
// and the chaining stay easy to follow. It counts the blocks it is given, so that a test can
// tell after which block an event came.
template <std::size_t Words, Order WordOrder>
struct XorCipher {
    using Layout = envelope::Layout<std::uint32_t, Words, WordOrder>;
    // Stays 0 throughout these tests, so a ciphertext is just the chained frame.
    std::uint32_t key = 0;
    // The counter lives outside the cipher because both block methods are const. Null counts
    // nothing; decryptBlock counts too, since it forwards to encryptBlock.
    std::size_t* blocksDone = nullptr;

    void encryptBlock(typename Layout::Block& b) const {
        for (auto& w : b) w ^= key;
        if (blocksDone) ++*blocksDone;
    }
    void decryptBlock(typename Layout::Block& b) const { encryptBlock(b); }
};
using Xor8 = XorCipher<2, Order::BigEndian>;
using Xor16 = XorCipher<4, Order::LittleEndian>;

// The frame inside a ciphertext of the identity cipher: undo the chaining by hand.
ByteArray unchain(const ByteArray& c, std::size_t blockSize) {
    ByteArray p = c;
    // XORs with the ciphertext c, not with the bytes already restored in p, so each block depends
    // only on the one before it. The first block has no predecessor and stays as it is.
    for (std::size_t i = blockSize; i < c.size(); ++i) p[i] ^= c[i - blockSize];
    return p;
}
ByteArray chain(const ByteArray& p, std::size_t blockSize) {
    ByteArray c = p;
    // Must run forward, because c[i - blockSize] has to be chained already when it is used. Three
    // blocks 1, 2, 4 become 1, 3, 7.
    for (std::size_t i = blockSize; i < c.size(); ++i) c[i] ^= c[i - blockSize];
    return c;
}

template <class Cipher>
std::int32_t decryptError(const Cipher& cipher, ByteArray& buffer, Recorder& r) {
    // The buffer and the recorder are captured by reference, so the caller can still inspect what
    // decrypt left in them when it raised.
    return platform::testing::errorNumberOf(
        [&] { decrypt(cipher, buffer, r.progress, kSizeError, u"Test.source"); });
}

TEST(Envelope, FrameLayout) {
    struct Case {
        std::size_t payload, blockSize, frame;
    };
    // A frame is 12 bytes of filler and size plus the payload, rounded up to whole blocks. With B
    // = 8, 4 bytes give exactly 16, while 5 give 17 and so 24.
    const Case cases[] = {
        {0, 8, 16},  {4, 8, 16},  {5, 8, 24},  {12, 8, 24},  {13, 8, 32},  {988, 8, 1000},
        {0, 16, 16}, {4, 16, 16}, {5, 16, 32}, {20, 16, 32}, {21, 16, 48},
    };
    for (const auto& c : cases) {
        Recorder r;
        ByteArray b = platform::testing::patternBytes(c.payload);
        if (c.blockSize == 8) {
            encrypt(Xor8{}, b, r.progress);
        } else {
            encrypt(Xor16{}, b, r.progress);
        }
        ASSERT_EQ(b.size(), c.frame) << c.payload << " bytes, B = " << c.blockSize;
        EXPECT_EQ(frameLength(c.payload, c.blockSize), c.frame);
        const ByteArray frame = unchain(b, c.blockSize);
        // Filler words 0..2147483647, little-endian; the size descriptor; the payload; zeros.
        EXPECT_LT(frame[3], 0x80);
        // Bytes 3 and 7 are the top bytes of the two little-endian filler words, so a value below
        // 0x80 means that bit 31 is clear.
        EXPECT_LT(frame[7], 0x80);
        EXPECT_EQ(bytes::load32le(&frame[8]), c.payload);
        EXPECT_EQ(ByteArray(frame.begin() + 12, frame.begin() + 12 + c.payload),
                  platform::testing::patternBytes(c.payload));
        EXPECT_TRUE(std::all_of(frame.begin() + 12 + c.payload, frame.end(),
                                [](std::uint8_t x) { return x == 0; }));
    }
}

TEST(Envelope, FillerWordsAreFreshEachTimeAndBelow2To31) {
    std::uint32_t ored = 0;
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 200; ++i) {
        Recorder r;
        ByteArray b;
        encrypt(Xor8{}, b, r.progress);
        const ByteArray frame = unchain(b, 8);
        for (const std::size_t at : {0, 4}) {
            const std::uint32_t w = bytes::load32le(&frame[at]);
            ASSERT_LE(w, 2147483647u);
            ored |= w;
            seen.push_back(w);
        }
    }
    // Each of the 31 low bits was set at least once, so the fillers use the whole range and not
    // merely a part of it.
    EXPECT_EQ(ored, 0x7FFFFFFFu);
    std::sort(seen.begin(), seen.end());
    // 200 passes give 400 words. Random words may repeat by chance, so up to four duplicates are
    // tolerated. The sort comes first because unique drops only neighbouring duplicates.
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 395);
}

TEST(Envelope, LayoutsLoadAndStoreTheirWordsInTheirOwnOrder) {
    const std::uint8_t bytes16[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                      0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    using Be32 = Layout<std::uint32_t, 2, Order::BigEndian>;
    using Le32 = Layout<std::uint32_t, 4, Order::LittleEndian>;
    using Be16 = Layout<std::uint16_t, 4, Order::BigEndian>;
    using Plain8 = Layout<std::uint8_t, 8, Order::BigEndian>;
    // Words times word size gives the bytes a layout reads: 8 for all of these but Le32, which
    // takes all 16.
    EXPECT_EQ(Be32::load(bytes16), (Be32::Block{0x00010203, 0x04050607}));
    EXPECT_EQ(Le32::load(bytes16), (Le32::Block{0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}));
    EXPECT_EQ(Be16::load(bytes16), (Be16::Block{0x0001, 0x0203, 0x0405, 0x0607}));
    EXPECT_EQ(Plain8::load(bytes16), (Plain8::Block{0, 1, 2, 3, 4, 5, 6, 7}));
    std::uint8_t out[16] = {};
    Le32::store(Le32::load(bytes16), out);
    EXPECT_TRUE(std::equal(out, out + 16, bytes16));
    Be16::store(Be16::load(bytes16), out);
    EXPECT_TRUE(std::equal(out, out + 8, bytes16));
}

TEST(Envelope, ProgressSchedules) {
    struct Case {
        std::size_t payload, blockSize;
        std::vector<std::int32_t> events;
    };
    // 1000 bytes are 125 blocks of 0.8 percent each, fine enough to meet every percent from 0 to
    // 99. The last block starts at 992 and gives 99, so the 100 comes from the closing event.
    std::vector<std::int32_t> everyPercent(100);
    std::iota(everyPercent.begin(), everyPercent.end(), 0);
    everyPercent.push_back(100);
    // The percent is taken from the offset where a block starts, rounded down. For L = 24 the
    // offsets 0, 8 and 16 give 0, 33 and 66, and the close adds 100.
    const Case cases[] = {
        {0, 8, {0, 50, 100}},               // L = 16
        {12, 8, {0, 33, 66, 100}},          // L = 24
        {28, 8, {0, 20, 40, 60, 80, 100}},  // L = 40
        {988, 8, everyPercent},             // L = 1000
        {20, 16, {0, 50, 100}},             // L = 32
    };
    for (const auto& c : cases) {
        Recorder enc, dec;
        ByteArray b = platform::testing::patternBytes(c.payload);
        if (c.blockSize == 8) {
            encrypt(Xor8{}, b, enc.progress);
            // Decrypts what encrypt has just left in b. Both passes run over the same L, so their
            // events must agree, and b must end as the original payload.
            decrypt(Xor8{}, b, dec.progress, kSizeError, {});
        } else {
            encrypt(Xor16{}, b, enc.progress);
            decrypt(Xor16{}, b, dec.progress, kSizeError, {});
        }
        EXPECT_EQ(enc.events, c.events) << c.payload;
        EXPECT_EQ(dec.events, c.events) << c.payload;
        EXPECT_EQ(b, platform::testing::patternBytes(c.payload));
    }
}

TEST(Envelope, ProgressFollowsTheBlockAtEachThreshold) {
    // L = 1000: the events come after the blocks at t = 0, 16, 24, 32, 48, ...
    std::size_t blocks = 0;
    Recorder r;
    std::vector<std::size_t> offsets;
    // The counter is read at the moment of the event, when the current block is already counted,
    // so (blocks - 1) * 8 is the offset of the block just done. By the arithmetic of
    // ProgressSchedule, the event at 0 moves the threshold to 11, which skips offset 8 and makes
    // 16 the next.
    r.rewrite = [&](std::int32_t&) { offsets.push_back((blocks - 1) * 8); };
    ByteArray b = platform::testing::patternBytes(988);
    encrypt(Xor8{0, &blocks}, b, r.progress);
    ASSERT_GE(offsets.size(), 5u);
    EXPECT_EQ(std::vector<std::size_t>(offsets.begin(), offsets.begin() + 5),
              (std::vector<std::size_t>{0, 16, 24, 32, 48}));
    EXPECT_EQ(offsets.back(), 1000u - 8) << "the closing event comes after the last block";
}

TEST(Envelope, AHandlerThatLeaves100SuppressesTheClosingEvent) {
    const auto always100 = [](std::int32_t& p) { p = 100; };
    Recorder enc, dec;
    enc.rewrite = dec.rewrite = always100;
    ByteArray b = platform::testing::patternBytes(3);
    encrypt(Xor8{}, b, enc.progress);
    decrypt(Xor8{}, b, dec.progress, kSizeError, {});
    // The recorder notes a value before rewrite changes it, so the raised 0 and 50 appear here. A
    // payload of 3 makes a 16-byte frame of two blocks, and the 100 left after the second stands
    // in for the closing event.
    EXPECT_EQ(enc.events, (std::vector<std::int32_t>{0, 50}));
    EXPECT_EQ(dec.events, (std::vector<std::int32_t>{0, 50}));

    // Only the value left at the last event counts: 100 left at the first is followed by 50.
    Recorder first;
    first.rewrite = [&](std::int32_t& p) {
        if (first.events.size() == 1) p = 100;
    };
    encrypt(Xor8{}, b, first.progress);
    EXPECT_EQ(first.events, (std::vector<std::int32_t>{0, 50, 100}));
}

TEST(Envelope, DecryptingTooShortOrRaggedBuffersIsError9) {
    struct Case {
        std::size_t length, blockSize;
        std::vector<std::int32_t> events;  // for the blocks present, before the error
    };
    // Whole blocks are processed and reported before the error. At length 17 the offsets 0 and 8
    // give 0 and 47 (8 / 17), then the single byte at 16 is no full block. Length 8 is one whole
    // block, but the size descriptor would lie at offsets 8 to 11, past the end.
    const Case cases[] = {
        {0, 8, {}}, {8, 8, {0}}, {10, 8, {0}}, {17, 8, {0, 47}}, {0, 16, {}}, {20, 16, {0}},
    };
    for (const auto& c : cases) {
        Recorder r;
        ByteArray b(c.length, 0x5A);
        const std::int32_t error =
            c.blockSize == 8 ? decryptError(Xor8{}, b, r) : decryptError(Xor16{}, b, r);
        EXPECT_EQ(error, platform::errc::kSubscriptOutOfRange) << c.length;
        EXPECT_EQ(r.events, c.events) << c.length;
        EXPECT_EQ(b.size(), c.length) << "nothing outside the buffer is touched";
    }
}

TEST(Envelope, ASizeDescriptorOutOfRangeIsTheClassError) {
    struct Case {
        std::size_t length;
        std::uint32_t descriptor;
    };
    // L - N - 12 is the zero padding, which must be 0 to B - 1, so L - N must be 12 to 19 here.
    // The value -1 needs its own refusal: 16 + 1 = 17 would fall inside that window.
    const Case cases[] = {
        {16, 0xFFFFFFFF},  // -1
        {16, 0x80000000},  // the most negative
        {16, 5},           // L - N = 11 < 12
        {24, 4},           // L - N = 20 > B + 11
        {16, 2147483647},
    };
    for (const auto& c : cases) {
        // The frame is built in the clear with zero fillers and then chained, so that decrypt
        // arrives at exactly this descriptor.
        ByteArray frame(c.length, 0);
        bytes::store32le(&frame[8], c.descriptor);
        ByteArray b = chain(frame, 8);
        Recorder r;
        EXPECT_THAT([&] { decrypt(Xor8{}, b, r.progress, kSizeError, u"Test.source"); },
                    platform::testing::RaisesError(kSizeErrorNumber, kSizeError, u"Test.source"))
            << c.descriptor;
        EXPECT_EQ(b, frame) << "the whole decrypted frame stays, at full length";
        // The last event belongs to the last block: offset 8 of 16 is 50 percent, and offset 16 of
        // 24 is 66. The size is judged only after the blocks are done.
        EXPECT_EQ(r.events.back(), c.length == 16 ? 50 : 66) << "no closing 100";
    }
    // The edges that are accepted: L - N of 12 and of B + 11, and an empty payload.
    for (const auto& [length, n] :
         std::vector<std::pair<std::size_t, std::uint32_t>>{{16, 4}, {24, 5}, {16, 0}, {24, 12}}) {
        // For 24 and 5 the difference is 19, which means 7 bytes of padding, the most that B = 8
        // allows.
        ByteArray frame(length, 0);
        bytes::store32le(&frame[8], n);
        ByteArray b = chain(frame, 8);
        Recorder r;
        decrypt(Xor8{}, b, r.progress, kSizeError, {});
        EXPECT_EQ(b.size(), n);
        EXPECT_EQ(r.events.back(), 100);
    }
}

}  // namespace
}  // namespace ravelin::envelope
