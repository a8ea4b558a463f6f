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
    auto result = static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> 5);
#if defined(__GNUC__) && defined(__x86_64__)
    // As one asm statement, so that nothing that clobbers the carry lands between the two.
    std::uint32_t low = x & 0x8000001Fu;
    asm("add %[bias], %[low]\n\tadc %[k], %[result]"
        : [result] "+r"(result), [low] "+r"(low)
        : [bias] "i"(0x7FFFFFFF), [k] "r"(k)
        : "cc");
    return result;
#else
    return result + k + ((x & 0x8000001Fu) > 0x80000000u ? 1u : 0u);
#endif
}

inline std::uint32_t mixHalf(std::uint32_t v, std::uint32_t sum, std::uint32_t ka,
                             std::uint32_t kb) {
    return criticalPath::settled(((v << 4) + ka) ^ (v + sum)) ^ div32Plus(v, kb);
}

template <std::size_t N>
void decryptInterleaved(TeaBlockCipher::Block* b, const std::array<std::uint32_t, 4>& k) {
    std::uint32_t sum = TeaBlockCipher::kDecryptStart;
    for (int i = 0; i < TeaBlockCipher::kCycles; ++i) {
        for (std::size_t j = 0; j < N; ++j) b[j][1] -= mixHalf(b[j][0], sum, k[2], k[3]);
        for (std::size_t j = 0; j < N; ++j) b[j][0] -= mixHalf(b[j][1], sum, k[0], k[1]);
        sum -= TeaBlockCipher::kDelta;
    }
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

void TeaBlockCipher::decryptBlocks(Block* blocks, std::size_t count) const {
    for (; count >= 4; count -= 4, blocks += 4) decryptInterleaved<4>(blocks, k_);
    for (; count > 0; --count, ++blocks) decryptInterleaved<1>(blocks, k_);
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
