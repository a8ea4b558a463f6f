#include <gtest/gtest.h>

#include "cipher/block64/clsDES.h"
#include "cipher/testing/BlockVectors.h"
#include "cipher/testing/SameCipher.h"
#include "platform/testing/Bytes.h"

namespace ravelin {
namespace {

using platform::testing::hex;
using testing::decryptLoneBlock;
using testing::sameCipher;

DesBlockCipher::Key keyOf(const ByteArray& bytes) {
    DesBlockCipher::Key k{};
    std::copy(bytes.begin(), bytes.end(), k.begin());
    return k;
}

// Published DES vectors, through the block transform and through the class with the key bytes
// as its key text, and frames made by another implementation.
TEST(DesVectors, StandardDes) {
    testing::checkBlockVectors<clsDES, DesBlockCipher>(
        "des.txt", [](DesBlockCipher& c, const ByteArray& key) { c.setKey(keyOf(key)); });
}

TEST(clsDES, KeyTextToKeyBytes) {
    const testing::KeyEquivalence cases[] = {
        {"characters after the eighth never matter", u"password", u"password and more", true},
        {"the eighth character counts", u"passwordX", u"passworX", false},
        {"a short text is zero-filled", u"abc", std::u16string(u"abc\0\0\0\0\0", 8), true},
        {"parity bits are ignored ('@' is 'A' without its low bit)", u"ABCDEFGH", u"@BCDEFGH",
         true},
        {"every byte's parity bit at once", u"ABCDEFGH", u"@CBEDGFI", true},
        {"a non-parity bit counts", u"ABCDEFGH", u"CBCDEFGH", false},
        {"case matters", u"secret", u"Secret", false},
    };
    testing::expectKeyEquivalences<clsDES>(cases);
}

// 8CA64DE9C1B123A7 is the all-zero block under the all-zero key.
TEST(clsDES, FreshAndEmptyKeysAreTheAllZeroKey) {
    const ByteArray zeroKeyBlock = hex("8CA64DE9C1B123A7");
    clsDES fresh;
    EXPECT_EQ(decryptLoneBlock(fresh, zeroKeyBlock), ByteArray(8, 0));

    clsDES reset;
    reset.setKey(u"not zero");
    EXPECT_NE(decryptLoneBlock(reset, zeroKeyBlock), ByteArray(8, 0));
    reset.setKey(u"");
    EXPECT_EQ(decryptLoneBlock(reset, zeroKeyBlock), ByteArray(8, 0));
    // Eight NUL characters are the same key bytes.
    EXPECT_EQ(decryptLoneBlock(reset, zeroKeyBlock, std::u16string(8, u'\0')), ByteArray(8, 0));
}

}  // namespace
}  // namespace ravelin
