#include <gtest/gtest.h>

#include <functional>

#include "cipher/block64/clsTEA.h"
#include "cipher/framework/CipherEnvelope.h"
#include "cipher/testing/ProgressRecorder.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/RaisesError.h"

// The framed block format around a real block cipher: what chaining does to a damaged
// ciphertext, fresh fillers, and the interleaved decryption against one block at a time.
namespace ravelin::envelope {
namespace {

using Recorder = testing::ProgressRecorder;

const std::u16string kSizeError = u"Incorrect size descriptor in Test decryption";

// TEA without its interleaved decryption: the frame then takes one block at a time.
struct TeaOneByOne {
    using Layout = TeaBlockCipher::Layout;
    TeaBlockCipher tea;
    void encryptBlock(Layout::Block& b) const { tea.encryptBlock(b); }
    void decryptBlock(Layout::Block& b) const { tea.decryptBlock(b); }
};

template <class Cipher>
std::int32_t decryptError(const Cipher& cipher, ByteArray& buffer, Recorder& r) {
    return platform::testing::errorNumberOf(
        [&] { decrypt(cipher, buffer, r.progress, kSizeError, u"Test.source"); });
}

TEST(EnvelopeWithTea, ChangingACiphertextByteGarblesItsBlockAndFlipsOneByteOfTheNext) {
    TeaBlockCipher tea;
    tea.setKey({1, 2, 3, 4});
    const ByteArray payload = platform::testing::patternBytes(40);  // L = 56, seven blocks
    ByteArray c = payload;
    Recorder r;
    encrypt(tea, c, r.progress);
    for (const std::size_t at : {16, 21, 47}) {
        ByteArray damaged = c;
        damaged[at] ^= 0x10;
        decrypt(tea, damaged, r.progress, kSizeError, {});
        ASSERT_EQ(damaged.size(), payload.size()) << "the size check still passes";
        const std::size_t block = at / 8 * 8;
        int garbled = 0;
        for (std::size_t i = 0; i < payload.size(); ++i) {
            const std::size_t frameOffset = i + 12;
            if (frameOffset >= block && frameOffset < block + 8) {
                garbled += damaged[i] != payload[i];
            } else if (frameOffset == at + 8) {
                EXPECT_EQ(damaged[i], payload[i] ^ 0x10) << at;
            } else {
                EXPECT_EQ(damaged[i], payload[i]) << at << " " << i;
            }
        }
        EXPECT_GE(garbled, 5) << at;
    }
}

TEST(EnvelopeWithTea, EncryptionsDifferAndBothDecrypt) {
    TeaBlockCipher tea;
    tea.setKey({5, 6, 7, 8});
    ByteArray a = platform::testing::patternBytes(30), b = platform::testing::patternBytes(30);
    Recorder r;
    encrypt(tea, a, r.progress);
    encrypt(tea, b, r.progress);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_NE(a, b);
    decrypt(tea, a, r.progress, kSizeError, {});
    decrypt(tea, b, r.progress, kSizeError, {});
    EXPECT_EQ(a, platform::testing::patternBytes(30));
    EXPECT_EQ(b, platform::testing::patternBytes(30));

    ByteArray empty;
    encrypt(tea, empty, r.progress);
    EXPECT_EQ(empty.size(), 16u);
    decrypt(tea, empty, r.progress, kSizeError, {});
    EXPECT_TRUE(empty.empty()) << "a frame of size 0 gives an empty buffer";
}

TEST(EnvelopeWithTea, InterleavedDecryptionGivesTheSameBytesAndEvents) {
    TeaOneByOne single;
    single.tea.setKey({0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210});
    const TeaBlockCipher& batched = single.tea;
    for (std::size_t n = 0; n < 200; n += 7) {
        ByteArray frame = platform::testing::patternBytes(n);
        Recorder r;
        encrypt(batched, frame, r.progress);
        frame.resize(frame.size() + (n % 3 == 0 ? 3 : 0));  // some ragged, as error 9 cases
        ByteArray one = frame, several = frame;
        Recorder oneEvents, severalEvents;
        const std::int32_t oneError = decryptError(single, one, oneEvents);
        const std::int32_t severalError = decryptError(batched, several, severalEvents);
        EXPECT_EQ(oneError, severalError) << n;
        EXPECT_EQ(one, several) << n;
        EXPECT_EQ(oneEvents.events, severalEvents.events) << n;
    }
}

}  // namespace
}  // namespace ravelin::envelope
