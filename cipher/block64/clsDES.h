#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/framework/ByteOrder.h"
#include "cipher/framework/FramedCipher.h"
#include "ravelin/Interfaces.h"

namespace ravelin {

// A DES block as the rounds work on it: the initial permutation applied, and each half rotated
// left by one bit so that the expansion E reads byte-aligned six-bit groups straight from the
// word. Loading applies IP and storing undoes it; because both are bit permutations, the CBC
// chaining of the frame can be done on permuted blocks, which keeps IP and its inverse off the
// path from one block to the next.
struct DesLayout {
    using Block = std::array<std::uint32_t, 2>;
    static constexpr std::size_t kBlockSize = 8;

    static Block load(const std::uint8_t* p);
    static void store(const Block& b, std::uint8_t* p);
    static void mix(Block& b, const Block& with) {
        b[0] ^= with[0];
        b[1] ^= with[1];
    }
};

// Single DES (FIPS 46-3) in the table form: each S-box merged with P into one lookup.
class DesBlockCipher {
public:
    using Layout = DesLayout;
    using Block = Layout::Block;
    using Key = std::array<std::uint8_t, 8>;

    // The sixteen round keys of an 8-byte key; the low bit of each byte (parity) takes no part.
    void setKey(const Key& key);

    void encryptBlock(Block& b) const;
    void decryptBlock(Block& b) const { decryptBlocks(&b, 1); }
    void decryptBlocks(Block* blocks, std::size_t count) const;
    // N blocks side by side (N = 1 or the group width of decryptBlocks); instantiated in the
    // cipher's own source only.
    template <std::size_t N>
    void decryptInterleaved(Block* b) const;

    // A round key as the round function applies it: the six-bit groups for S-boxes 8, 6, 4, 2
    // in the low bits of bytes 0..3 of `even`, those for S-boxes 7, 5, 3, 1 in `odd`.
    struct RoundKey {
        std::uint32_t even = 0;
        std::uint32_t odd = 0;
    };

private:
    // All zero bits: the schedule of the all-zero key.
    std::array<RoundKey, 16> roundKeys_{};
};

namespace detail {

// Exchanges the bits of a selected by mask << shift with the bits of b selected by mask.
inline void swapMove(std::uint32_t& a, std::uint32_t& b, int shift, std::uint32_t mask) {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

}  // namespace detail

// IP as five exchanges of bit groups between the two words, then the one-bit rotations.
inline DesLayout::Block DesLayout::load(const std::uint8_t* p) {
    std::uint32_t l = bytes::load32be(p), r = bytes::load32be(p + 4);
    detail::swapMove(l, r, 4, 0x0F0F0F0F);
    detail::swapMove(l, r, 16, 0x0000FFFF);
    detail::swapMove(r, l, 2, 0x33333333);
    detail::swapMove(r, l, 8, 0x00FF00FF);
    r = std::rotl(r, 1);
    const std::uint32_t t = (l ^ r) & 0xAAAAAAAA;
    l = std::rotl(l ^ t, 1);
    r ^= t;
    return {l, r};
}

// The steps of load in reverse order: IP^-1.
inline void DesLayout::store(const Block& b, std::uint8_t* p) {
    std::uint32_t l = std::rotr(b[0], 1), r = b[1];
    const std::uint32_t t = (l ^ r) & 0xAAAAAAAA;
    l ^= t;
    r = std::rotr(r ^ t, 1);
    detail::swapMove(r, l, 8, 0x00FF00FF);
    detail::swapMove(r, l, 2, 0x33333333);
    detail::swapMove(l, r, 16, 0x0000FFFF);
    detail::swapMove(l, r, 4, 0x0F0F0F0F);
    bytes::store32be(p, l);
    bytes::store32be(p + 4, r);
}

class clsDES final : public FramedCipher<_clsDES, DesBlockCipher> {
public:
    static constexpr PatternSurface kSurface{.className = "clsDES", .cipherName = u"DES"};

    clsDES();
    // The first eight characters make the key, zero-filled; nothing is done when the text is the
    // one already set. Never fails.
    void setKey(const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override { return classInfoOf<clsDES>(); }

private:
    std::u16string keyText_;
};

}  // namespace ravelin
