#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cipher/core/FramedCipher.h"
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

private:
    template <std::size_t N>
    void decryptInterleaved(Block* b) const;
    std::uint32_t f(std::uint32_t x) const;

    std::array<std::uint32_t, 18> p_;
    std::array<std::array<std::uint32_t, 256>, 4> s_;
};

class clsBlowfish final : public FramedCipher<_clsBlowfish, BlowfishBlockCipher> {
public:
    clsBlowfish();
    // Runs the key schedule unless the text equals the one accepted last; error 9 for an empty
    // text (which is remembered all the same).
    void setKey(const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override;

private:
    std::u16string keyText_;
};

}  // namespace ravelin
