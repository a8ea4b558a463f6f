#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "cipher/framework/FramedCipher.h"
#include "ravelin/Twofish.h"

namespace ravelin {

// Twofish as published for 128-, 192- and 256-bit keys, plus a 64-bit form that keeps only the
// last key stage of h. The g function is expanded into four key-dependent tables at keying.
class TwofishBlockCipher {
public:
    using Layout = envelope::Layout<std::uint32_t, 4, envelope::Order::LittleEndian>;
    using Block = Layout::Block;

    // length is 8, 16, 24 or 32 bytes.
    void schedule(const std::uint8_t* key, std::size_t length);

    // Both fail with error 9 until a key has been scheduled: the subkeys do not exist yet.
    void encryptBlock(Block& b) const;
    void decryptBlock(Block& b) const { decryptBlocks(&b, 1); }
    void decryptBlocks(Block* blocks, std::size_t count) const;
    // N blocks side by side (N = 1 or the group width of decryptBlocks); instantiated in the
    // cipher's own source only.
    template <std::size_t N>
    void decryptInterleaved(Block* b) const;

private:
    std::uint32_t g0(std::uint32_t x) const;
    std::uint32_t g1(std::uint32_t x) const;
    void requireKey() const {
        if (!keyed_) [[unlikely]]
            refuseWithoutKey();
    }
    [[noreturn]] static void refuseWithoutKey();

    static constexpr int kRounds = 16;

    std::array<std::uint32_t, 40> k_{};
    std::array<std::array<std::uint32_t, 256>, 4> s_{};
    bool keyed_ = false;
};

namespace twofish {
inline std::uint8_t byteOf(std::uint32_t w, unsigned j) {
    return static_cast<std::uint8_t>(w >> (8 * j));
}
}  // namespace twofish

inline std::uint32_t TwofishBlockCipher::g0(std::uint32_t x) const {
    using twofish::byteOf;
    return (s_[0][byteOf(x, 0)] ^ s_[1][byteOf(x, 1)]) ^
           (s_[2][byteOf(x, 2)] ^ s_[3][byteOf(x, 3)]);
}

// g of the word rotated left by 8, without rotating it.
inline std::uint32_t TwofishBlockCipher::g1(std::uint32_t x) const {
    using twofish::byteOf;
    return (s_[0][byteOf(x, 3)] ^ s_[1][byteOf(x, 0)]) ^
           (s_[2][byteOf(x, 1)] ^ s_[3][byteOf(x, 2)]);
}

// Inline so that the frame's loops take the rounds in: CBC encryption is one chain, and a call
// with the block passed through memory would stand on it.
[[gnu::always_inline]] inline void TwofishBlockCipher::encryptBlock(Block& block) const {
    requireKey();
    std::uint32_t a = block[0] ^ k_[0], b = block[1] ^ k_[1];
    std::uint32_t c = block[2] ^ k_[2], d = block[3] ^ k_[3];
    // Two rounds a pass, so that the halves swap places by renaming.
    for (int r = 0; r < kRounds; r += 2) {
        const std::uint32_t* sub = &k_[8 + 2 * r];
        std::uint32_t t0 = g0(a), t1 = g1(b);
        c = std::rotr(c ^ (t0 + t1 + sub[0]), 1);
        d = std::rotl(d, 1) ^ (t0 + 2 * t1 + sub[1]);
        t0 = g0(c);
        t1 = g1(d);
        a = std::rotr(a ^ (t0 + t1 + sub[2]), 1);
        b = std::rotl(b, 1) ^ (t0 + 2 * t1 + sub[3]);
    }
    block = {c ^ k_[4], d ^ k_[5], a ^ k_[6], b ^ k_[7]};
}

// The bytes a key text keys Twofish with: the text's code-page bytes, zero-filled up to
// MinKeyLength bits, then cut down to the longest of 32, 24, 16 or 8 bytes that the bit count
// reaches. A text below 64 bits is zero-filled to 8 bytes.
struct TwofishKey {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t length = 0;
};
TwofishKey twofishKey(const std::u16string& text, std::int32_t minKeyLength);

// The enumeration of clsTwofish.Key's MinKeyLength as the type information publishes it.
inline constexpr std::pair<std::string_view, std::int32_t> kTwofishKeyLengthValues[] = {
    {"TWOFISH_256", TWOFISH_256},
    {"TWOFISH_196", TWOFISH_196},
    {"TWOFISH_128", TWOFISH_128},
    {"TWOFISH_64", TWOFISH_64},
};
inline constexpr EnumDescription kTwofishKeyLengths{"TWOFISHKEYLENGTH", kTwofishKeyLengthValues};

class clsTwofish final : public FramedCipher<_clsTwofish, TwofishBlockCipher> {
public:
    static constexpr PatternSurface kSurface{
        .className = "clsTwofish", .cipherName = u"Twofish", .keyLengths = kTwofishKeyLengths};

    clsTwofish();
    // Every assignment runs the schedule, also for the text already set.
    void setKey(const std::u16string& Key) override { setKeyWithMinimum(0, Key); }
    void setKeyWithMinimum(std::int32_t MinKeyLength, const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override { return classInfoOf<clsTwofish>(); }
};

}  // namespace ravelin
