#include "cipher/wide/clsTwofish.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "cipher/framework/ByteOrder.h"
#include "cipher/wide/clsTwofish_tables.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

using twofish::kMds;

constexpr std::uint32_t kRho = 0x01010101;

using twofish::byteOf;

// One step of the Reed-Solomon remainder in shift-register form (polynomial 0x14D).
constexpr std::uint32_t rsStep(std::uint32_t x) {
    const std::uint32_t b = x >> 24;
    const std::uint32_t g2 = ((b << 1) ^ ((b & 0x80) ? 0x14D : 0)) & 0xFF;
    const std::uint32_t g3 = (b >> 1) ^ ((b & 1) ? 0xA6 : 0) ^ g2;
    return (x << 8) ^ (g3 << 24) ^ (g2 << 16) ^ (g3 << 8) ^ b;
}

// The S-box key word of one 64-bit key group.
constexpr std::uint32_t rsCode(std::uint32_t even, std::uint32_t odd) {
    std::uint32_t r = odd;
    for (int i = 0; i < 4; ++i) r = rsStep(r);
    r ^= even;
    for (int i = 0; i < 4; ++i) r = rsStep(r);
    return r;
}

using KeyWords = std::array<std::uint32_t, 4>;

// Byte j through the key stages of h for a key of k words, before the last q layer.
inline std::uint8_t keyStages(std::uint8_t y, unsigned j, const KeyWords& list, std::size_t k) {
    for (std::size_t m = k; m-- > 0;) {
        const auto& q = twofish::kStageQ[m][j] == 0 ? twofish::kQ0 : twofish::kQ1;
        y = q[y] ^ byteOf(list[m], j);
    }
    return y;
}

std::uint32_t h(std::uint32_t x, const KeyWords& list, std::size_t k) {
    std::uint32_t result = 0;
    for (unsigned j = 0; j < 4; ++j) result ^= kMds[j][keyStages(byteOf(x, j), j, list, k)];
    return result;
}

}  // namespace

void TwofishBlockCipher::schedule(const std::uint8_t* key, std::size_t length) {
    const std::size_t k = length / 8;
    KeyWords even{}, odd{}, sboxKey{};
    for (std::size_t i = 0; i < k; ++i) {
        even[i] = bytes::load32le(key + 8 * i);
        odd[i] = bytes::load32le(key + 8 * i + 4);
        sboxKey[k - 1 - i] = rsCode(even[i], odd[i]);
    }
    for (std::uint32_t i = 0; i < 20; ++i) {
        const std::uint32_t a = h(2 * i * kRho, even, k);
        const std::uint32_t b = std::rotl(h((2 * i + 1) * kRho, odd, k), 8);
        k_[2 * i] = a + b;
        k_[2 * i + 1] = std::rotl(a + 2 * b, 9);
    }
    for (unsigned j = 0; j < 4; ++j) {
        for (unsigned x = 0; x < 256; ++x) {
            s_[j][x] = kMds[j][keyStages(static_cast<std::uint8_t>(x), j, sboxKey, k)];
        }
    }
    keyed_ = true;
}

void TwofishBlockCipher::refuseWithoutKey() {
    throw platform::Error::standard(platform::errc::kSubscriptOutOfRange);
}

// N blocks side by side: their rounds are independent, which keeps more lookups in flight.
template <std::size_t N>
void TwofishBlockCipher::decryptInterleaved(Block* blocks) const {
    std::uint32_t a[N], b[N], c[N], d[N];
    for (std::size_t n = 0; n < N; ++n) {
        c[n] = blocks[n][0] ^ k_[4];
        d[n] = blocks[n][1] ^ k_[5];
        a[n] = blocks[n][2] ^ k_[6];
        b[n] = blocks[n][3] ^ k_[7];
    }
    for (int r = kRounds - 2; r >= 0; r -= 2) {
        const std::uint32_t* sub = &k_[8 + 2 * r];
        for (std::size_t n = 0; n < N; ++n) {
            const std::uint32_t t0 = g0(c[n]), t1 = g1(d[n]);
            a[n] = std::rotl(a[n], 1) ^ (t0 + t1 + sub[2]);
            b[n] = std::rotr(b[n] ^ (t0 + 2 * t1 + sub[3]), 1);
        }
        for (std::size_t n = 0; n < N; ++n) {
            const std::uint32_t t0 = g0(a[n]), t1 = g1(b[n]);
            c[n] = std::rotl(c[n], 1) ^ (t0 + t1 + sub[0]);
            d[n] = std::rotr(d[n] ^ (t0 + 2 * t1 + sub[1]), 1);
        }
    }
    for (std::size_t n = 0; n < N; ++n) {
        blocks[n] = {a[n] ^ k_[0], b[n] ^ k_[1], c[n] ^ k_[2], d[n] ^ k_[3]};
    }
}

void TwofishBlockCipher::decryptBlocks(Block* blocks, std::size_t count) const {
    requireKey();
    envelope::decryptInGroups<4>(*this, blocks, count);
}

TwofishKey twofishKey(const std::u16string& text, std::int32_t minKeyLength) {
    // Eight times this many characters no longer fits the signed 32-bit bit count.
    constexpr std::size_t kMaxCharacters = 268'435'455;
    if (text.size() > kMaxCharacters) throw platform::Error::standard(platform::errc::kOverflow);
    const auto bits = std::max(static_cast<std::int32_t>(text.size() * 8), minKeyLength);
    TwofishKey key;
    key.length = bits >= 256 ? 32 : bits >= 192 ? 24 : bits >= 128 ? 16 : 8;
    // What the text does not cover stays zero: the fill up to the minimum, or up to 8 bytes.
    const std::size_t fromText = std::min(text.size(), key.length);
    platform::text::toAnsi(std::u16string_view(text).substr(0, fromText), key.bytes.data());
    return key;
}

clsTwofish::clsTwofish() : FramedCipher(kSurface) {}

void clsTwofish::setKeyWithMinimum(std::int32_t MinKeyLength, const std::u16string& Key) {
    const TwofishKey key = twofishKey(Key, MinKeyLength);
    blockCipher().schedule(key.bytes.data(), key.length);
}

}  // namespace ravelin
