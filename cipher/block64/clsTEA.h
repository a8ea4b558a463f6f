#pragma once

#include <array>
#include <cstdint>

#include "cipher/framework/FramedCipher.h"
#include "ravelin/Interfaces.h"

namespace ravelin {

// TEA with one change that every ciphertext shows: the five-bit right shift is a signed
// division by 32 (truncating toward zero).
class TeaBlockCipher {
public:
    using Layout = envelope::Layout<std::uint32_t, 2, envelope::Order::BigEndian>;
    using Block = Layout::Block;

    static constexpr std::uint32_t kDelta = 0x9E3779B9;
    static constexpr std::uint32_t kDecryptStart = 0xC6EF3720;  // 32 * delta mod 2^32
    static constexpr int kCycles = 32;
    using Key = std::array<std::uint32_t, 4>;

    void setKey(const Key& k) { k_ = k; }

    void encryptBlock(Block& b) const;
    void decryptBlock(Block& b) const { decryptBlocks(&b, 1); }
    void decryptBlocks(Block* blocks, std::size_t count) const;
    // N blocks side by side (N = 1 or the group width of decryptBlocks); instantiated in the
    // cipher's own source only.
    template <std::size_t N>
    void decryptInterleaved(Block* b) const;

private:
    Key k_{};
};

class clsTEA final : public FramedCipher<_clsTEA, TeaBlockCipher> {
public:
    static constexpr PatternSurface kSurface{.className = "clsTEA", .cipherName = u"TEA"};

    clsTEA();
    void setKey(const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override { return classInfoOf<clsTEA>(); }
};

// The frame's loops are instantiated in clsTEA.cpp, beside the block transforms.
extern template class FramedCipher<_clsTEA, TeaBlockCipher>;

}  // namespace ravelin
