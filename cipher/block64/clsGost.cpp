#include "cipher/block64/clsGost.h"

#include <bit>

#include "cipher/block64/clsGost_tables.h"
#include "cipher/core/ByteOrder.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

// The substitution and the rotation by 11 of the round, folded into four lookups. Table k takes
// the byte that goes through S-boxes K(2k+1) (low nibble) and K(2k+2) (high nibble), places the
// result at byte k of the word and rotates it. Entry 256 repeats entry 0, so that a lookup can be
// made one entry further on without wrapping (see roundFunction).
constexpr std::size_t kTableStride = 257;
using RoundTables = std::array<std::uint32_t, 4 * kTableStride>;

const RoundTables& roundTables() {
    static const RoundTables tables = [] {
        RoundTables t{};
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& low = gost::kSBoxes[2 * k];
            const auto& high = gost::kSBoxes[2 * k + 1];
            for (std::size_t b = 0; b <= 256; ++b) {
                const std::uint32_t substituted = low[b & 15] | high[(b >> 4) & 15] << 4;
                t[k * kTableStride + b] = std::rotl(substituted << (8 * k), 11);
            }
        }
        return t;
    }();
    return tables;
}

// F(x, K). The sum s = x + K is split into the bytes c0 = s AND 255 and, for j = 1..3, the low
// byte of s divided by 256^j with the quotient truncated toward zero; c3 goes through table 0,
// c2 through table 1, c1 through 2 and c0 through 3. For s >= 0 these are the bytes of s. For
// s < 0 each is one more (mod 256) than the byte of s - 1 at its place, since truncation is then
// ceil(s / 256^j) = floor((s - 1) / 256^j) + 1: so the lookups read the bytes of s - 1 (kept as
// x + (K - 1), formed beside s) one table entry further on.
inline std::uint32_t roundFunction(const RoundTables& tables, std::uint32_t x, std::uint32_t k,
                                   std::uint32_t kLessOne) {
    const std::uint32_t s = x + k;
    const bool negative = (s >> 31) != 0;
    const std::uint32_t v = negative ? x + kLessOne : s;
    const std::uint32_t* t = tables.data() + (negative ? 1 : 0);
    return t[v >> 24] ^ t[kTableStride + ((v >> 16) & 0xFF)] ^
           t[2 * kTableStride + ((v >> 8) & 0xFF)] ^ t[3 * kTableStride + (v & 0xFF)];
}

// The key word of each step: 0..7 three times then 7..0 to encrypt, and the reverse to decrypt.
constexpr std::array<std::uint8_t, 32> kEncryptOrder = {
    0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr std::array<std::uint8_t, 32> kDecryptOrder = [] {
    std::array<std::uint8_t, 32> order{};
    for (std::size_t i = 0; i < 32; ++i) order[i] = kEncryptOrder[31 - i];
    return order;
}();

}  // namespace

GostBlockCipher::Key GostBlockCipher::lessOne(const Key& k) {
    Key m;
    for (std::size_t i = 0; i < k.size(); ++i) m[i] = k[i] - 1;
    return m;
}

void GostBlockCipher::setKey(const Key& k) {
    k_ = k;
    kLessOne_ = lessOne(k);
}

// Even steps change B from A, odd steps A from B.
void GostBlockCipher::encryptBlock(Block& block) const {
    const RoundTables& t = roundTables();
    std::uint32_t a = block[0], b = block[1];
    for (std::size_t i = 0; i < 32; i += 2) {
        const std::size_t k0 = kEncryptOrder[i], k1 = kEncryptOrder[i + 1];
        b ^= roundFunction(t, a, k_[k0], kLessOne_[k0]);
        a ^= roundFunction(t, b, k_[k1], kLessOne_[k1]);
    }
    block = {a, b};
}

// The steps of encryption undone in reverse order: even steps change A from B, odd steps B from
// A. N blocks go through each step together so that their lookups overlap.
template <std::size_t N>
void GostBlockCipher::decryptInterleaved(Block* blocks) const {
    const RoundTables& t = roundTables();
    std::uint32_t a[N], b[N];
    for (std::size_t j = 0; j < N; ++j) {
        a[j] = blocks[j][0];
        b[j] = blocks[j][1];
    }
    for (std::size_t i = 0; i < 32; i += 2) {
        const std::size_t k0 = kDecryptOrder[i], k1 = kDecryptOrder[i + 1];
        for (std::size_t j = 0; j < N; ++j) a[j] ^= roundFunction(t, b[j], k_[k0], kLessOne_[k0]);
        for (std::size_t j = 0; j < N; ++j) b[j] ^= roundFunction(t, a[j], k_[k1], kLessOne_[k1]);
    }
    for (std::size_t j = 0; j < N; ++j) blocks[j] = {a[j], b[j]};
}

void GostBlockCipher::decryptBlocks(Block* blocks, std::size_t count) const {
    for (; count >= 4; count -= 4, blocks += 4) decryptInterleaved<4>(blocks);
    for (; count > 0; --count, ++blocks) decryptInterleaved<1>(blocks);
}

clsGost::clsGost() : FramedCipher(u"Gost") {}

void clsGost::setKey(const std::u16string& Key) {
    if (Key == keyText_) return;
    if (Key.empty()) throw platform::Error::standard(platform::errc::kDivisionByZero);
    // 32 key bytes, the text's bytes repeated; four little-endian bytes a key word.
    const auto ansi = platform::text::toAnsi(Key);
    std::array<std::uint8_t, 32> cycled;
    for (std::size_t i = 0; i < cycled.size(); ++i) cycled[i] = ansi[i % ansi.size()];
    GostBlockCipher::Key words;
    for (std::size_t j = 0; j < words.size(); ++j) words[j] = bytes::load32le(&cycled[4 * j]);
    blockCipher().setKey(words);
    keyText_ = Key;
}

std::u16string clsGost::encryptByteText(ByteArray& byteArray, const std::u16string& Key) {
    EncryptByte(byteArray, Key);
    return {};
}

std::u16string clsGost::decryptByteText(ByteArray& byteArray, const std::u16string& Key) {
    DecryptByte(byteArray, Key);
    return {};
}

const platform::ClassInfo& clsGost::classInfo() const {
    static const platform::ClassInfo info = patternClass<clsGost>("clsGost").build();
    return info;
}

}  // namespace ravelin
