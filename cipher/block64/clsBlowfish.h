#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cipher/framework/CriticalPath.h"
#include "cipher/framework/FramedCipher.h"
#include "ravelin/Interfaces.h"

namespace ravelin {

// The Blowfish construction with three differences from the published cipher, each of which
// changes every ciphertext: the initial S-boxes are the standard words interleaved
// (S[s][k] = w[4k + s]), key bytes are packed OR-accumulated, and the round function splits its
// word by signed divisions by 256.
class BlowfishBlockCipher {
public:
    using Layout = envelope::Layout<std::uint32_t, 2, envelope::Order::BigEndian>;
    using Block = Layout::Block;

    BlowfishBlockCipher() { resetTables(); }

    void resetTables();
    void schedule(const std::uint8_t* key, std::size_t length);

    void encryptBlock(Block& b) const;
    void decryptBlock(Block& b) const { decryptBlocks(&b, 1); }
    void decryptBlocks(Block* blocks, std::size_t count) const;
    // N blocks side by side (N = 1 or the group width of decryptBlocks); instantiated in the
    // cipher's own source only.
    template <std::size_t N>
    void decryptInterleaved(Block* b) const;

    // Box s holds its 256 entries at s * kBoxStride; a 257th repeats entry 0, so that a box can
    // also be read one entry further on without wrapping (see f()).
    static constexpr std::size_t kBoxStride = 257;
    using Boxes = std::array<std::uint32_t, 4 * kBoxStride>;
    static constexpr int kRounds = 16;

private:
    // How f reaches the boxes read one entry further on: for one block's chain (encryption,
    // where each round waits for the one before) by a select that stays off that chain; for
    // blocks side by side (decryption), where the instructions count, by the sign bit itself.
    enum class Lanes { One, Several };
    template <Lanes L>
    std::uint32_t f(std::uint32_t x) const;
    std::uint32_t exactF(std::uint32_t x) const;

    std::array<std::uint32_t, 18> p_;
    Boxes s_;
};

class clsBlowfish final : public FramedCipher<_clsBlowfish, BlowfishBlockCipher> {
public:
    static constexpr PatternSurface kSurface{.className = "clsBlowfish", .cipherName = u"Blowfish"};

    clsBlowfish();
    // Runs the key schedule unless the text equals the one accepted last; error 9 for an empty
    // text (which is remembered all the same).
    void setKey(const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override { return classInfoOf<clsBlowfish>(); }

private:
    std::u16string keyText_;
};

// F reads the boxes at the low bytes of q3, q2, q1 (x as a signed word divided by 2^24, 2^16,
// 2^8, truncating) and at the low byte of x. For x >= 0 those are x's plain bytes. For x < 0
// each q is one more than the plain byte whenever any bit below that byte is set, so with some
// bit of the low byte set all three boxes are read one entry further on: the byte extraction of
// the published cipher plus one select. A negative x with a zero low byte (one word in 512)
// takes the exact form; the test rides on the low byte's extraction, the branch is taken rarely
// enough to cost nothing, and what its timing could tell about the data the table reads tell
// already.
template <BlowfishBlockCipher::Lanes L>
inline std::uint32_t BlowfishBlockCipher::f(std::uint32_t x) const {
    const std::size_t a = x >> 24, b = (x >> 16) & 0xFF, c = (x >> 8) & 0xFF, d = x & 0xFF;
    if (d == 0 && (x >> 31) != 0) [[unlikely]] {
        return exactF(x);
    }
    // Each box through a pointer of its own, so that GCC folds the box's offset into the load
    // instead of adding it to the index.
    const std::uint32_t* boxes = s_.data();
    const std::uint32_t* box0 =
        L == Lanes::One ? criticalPath::pickBySign(x, boxes + 1, boxes) : boxes + (x >> 31);
    const std::uint32_t *box1 = box0 + kBoxStride, *box2 = box1 + kBoxStride;
    const std::uint32_t* box3 = boxes + 3 * kBoxStride;
    return ((box0[a] + box1[b]) ^ box2[c]) + box3[d];
}

// Inline so that the frame's loops take the rounds in. The rounds of the published structure,
// with each key word applied while f is still being computed rather than after it; the last
// one is the P[16] of the output.
[[gnu::always_inline]] inline void BlowfishBlockCipher::encryptBlock(Block& block) const {
    using criticalPath::settled;
    std::uint32_t l = block[0] ^ p_[0], r = block[1];
#pragma GCC unroll 8
    for (int i = 0; i < kRounds; i += 2) {
        r = settled(r ^ p_[i + 1]) ^ f<Lanes::One>(l);
        l = settled(l ^ p_[i + 2]) ^ f<Lanes::One>(r);
    }
    block = {r ^ p_[17], l};
}

// The frame's loops are instantiated in clsBlowfish.cpp, beside the block transforms.
extern template class FramedCipher<_clsBlowfish, BlowfishBlockCipher>;

}  // namespace ravelin
