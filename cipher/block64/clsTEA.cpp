#include "cipher/block64/clsTEA.h"

#include "cipher/framework/ByteOrder.h"
#include "cipher/framework/CriticalPath.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

// (x read as signed, divided by 32 with the quotient truncated toward zero) + k. The arithmetic
// shift rounds toward minus infinity, one too low for a negative x with any of its low five bits
// set; that one is the carry out of (x & 0x8000001F) + 0x7FFFFFFF, and adding it with the carry
// keeps the correction off the round's critical path.
inline std::uint32_t div32Plus(std::uint32_t x, std::uint32_t k) {
    const auto floor = static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> 5);
    return criticalPath::addWithCarryOf<0x7FFFFFFF>(floor, k, x & 0x8000001Fu);
}

inline std::uint32_t mixHalf(std::uint32_t v, std::uint32_t sum, std::uint32_t ka,
                             std::uint32_t kb) {
    return criticalPath::settled(((v << 4) + ka) ^ (v + sum)) ^ div32Plus(v, kb);
}

}  // namespace

void TeaBlockCipher::encryptBlock(Block& b) const {
    std::uint32_t y = b[0], z = b[1], sum = 0;
    for (int i = 0; i < kCycles; ++i) {
        sum += kDelta;
        y += mixHalf(z, sum, k_[0], k_[1]);
        z += mixHalf(y, sum, k_[2], k_[3]);
    }
    b = {y, z};
}

template <std::size_t N>
void TeaBlockCipher::decryptInterleaved(Block* b) const {
    std::uint32_t sum = kDecryptStart;
    for (int i = 0; i < kCycles; ++i) {
        for (std::size_t j = 0; j < N; ++j) b[j][1] -= mixHalf(b[j][0], sum, k_[2], k_[3]);
        for (std::size_t j = 0; j < N; ++j) b[j][0] -= mixHalf(b[j][1], sum, k_[0], k_[1]);
        sum -= kDelta;
    }
}

void TeaBlockCipher::decryptBlocks(Block* blocks, std::size_t count) const {
    envelope::decryptInGroups<4>(*this, blocks, count);
}

clsTEA::clsTEA() : FramedCipher(kSurface) {}

void clsTEA::setKey(const std::u16string& Key) {
    // Sixteen key bytes, zero-padded; anything past the sixteenth is ignored.
    std::array<std::uint8_t, 16> bytes16{};
    const auto ansi = platform::text::toAnsi(Key);
    std::copy_n(ansi.begin(), std::min<std::size_t>(ansi.size(), 16), bytes16.begin());
    blockCipher().setKey({bytes::load32be(&bytes16[0]), bytes::load32be(&bytes16[4]),
                          bytes::load32be(&bytes16[8]), bytes::load32be(&bytes16[12])});
}

template class FramedCipher<_clsTEA, TeaBlockCipher>;

}  // namespace ravelin
