#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/framework/FramedCipher.h"
#include "ravelin/Interfaces.h"

namespace ravelin {

// A 32-round Feistel cipher of the GOST 28147-89 structure with four departures that every
// ciphertext shows: the S-box set (clsGost_tables.cpp), the bytes of the round sum separated by
// truncating signed divisions, the S-box pairs applied to those bytes in reverse order, and no
// exchange of the halves at the end.
class GostBlockCipher {
public:
    using Layout = envelope::Layout<std::uint32_t, 2, envelope::Order::BigEndian>;
    using Block = Layout::Block;
    using Key = std::array<std::uint32_t, 8>;

    GostBlockCipher() { setKey(Key{}); }
    void setKey(const Key& k);

    void encryptBlock(Block& b) const;
    void decryptBlock(Block& b) const { decryptBlocks(&b, 1); }
    void decryptBlocks(Block* blocks, std::size_t count) const;
    // N blocks side by side (N = 1 or the group width of decryptBlocks); instantiated in the
    // cipher's own source only.
    template <std::size_t N>
    void decryptInterleaved(Block* b) const;

private:
    template <std::size_t J, bool ForLatency>
    std::uint32_t feistelStep(std::uint32_t other, std::uint32_t x) const;
    template <std::size_t J, std::size_t N>
    void step(std::uint32_t (&target)[N], const std::uint32_t (&source)[N]) const;
    template <std::size_t N>
    void keysUp(std::uint32_t (&first)[N], std::uint32_t (&second)[N]) const;
    template <std::size_t N>
    void keysDown(std::uint32_t (&first)[N], std::uint32_t (&second)[N]) const;

    Key k_;
    // For each key word, the substitution of the round sum's lowest byte indexed by the lowest
    // byte of the half instead: that byte of the sum takes no carry, so its lookup need not
    // wait for the addition.
    std::array<std::array<std::uint32_t, 256>, 8> lowest_;
};

class clsGost final : public FramedCipher<_clsGost, GostBlockCipher> {
public:
    static constexpr PatternSurface kSurface{.className = "clsGost",
                                             .cipherName = u"Gost",
                                             .encryptByteReturnsText = true,
                                             .decryptByteReturnsText = true};

    clsGost();
    // Key bytes taken cyclically to 32; nothing is done when the text is the one already set;
    // error 11 for an empty text, with the key unchanged.
    void setKey(const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override { return classInfoOf<clsGost>(); }

private:
    std::u16string keyText_;
};

}  // namespace ravelin
