#include "cipher/block64/clsGost.h"

#include <bit>

#include "cipher/block64/clsGost_tables.h"
#include "cipher/core/ByteOrder.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

// The substitution and the rotation by 11 of the round, folded into four lookups. Table j takes
// the byte that goes through S-boxes K(2j+1) (low nibble) and K(2j+2) (high nibble), places the
// result at byte j of the word and rotates it.
using Table = std::array<std::array<std::uint32_t, 256>, 4>;

// The round sum s = x + K is split into the bytes c0 = s AND 255 and, for j = 1..3, the low byte
// of s divided by 256^j with the quotient truncated toward zero; c3 goes through table 0, c2
// through table 1, c1 through 2 and c0 through 3. For s >= 0 these are the bytes of s. For s < 0,
// truncation rounds up: c_j is the byte of s plus one whenever the bits of s below it are not
// all zero. `shifted` holds each table moved one entry down, to look up byte + 1.
struct RoundTables {
    Table plain;
    Table shifted;
};

const RoundTables& roundTables() {
    static const RoundTables tables = [] {
        RoundTables t{};
        for (std::size_t j = 0; j < 4; ++j) {
            const auto& low = gost::kSBoxes[2 * j];
            const auto& high = gost::kSBoxes[2 * j + 1];
            for (std::size_t b = 0; b < 256; ++b) {
                const std::uint32_t substituted = low[b & 15] | high[b >> 4] << 4;
                t.plain[j][b] = std::rotl(substituted << (8 * j), 11);
            }
            for (std::size_t b = 0; b < 256; ++b) t.shifted[j][b] = t.plain[j][(b + 1) & 255];
        }
        return t;
    }();
    return tables;
}

// Any s: for s < 0 every c_j is the byte of s - 1 plus one (the truncated quotient is
// floor((s - 1) / 256^j) + 1), so all four lookups go to the shifted tables at the bytes of s - 1.
[[gnu::noinline]] std::uint32_t substituteAny(const RoundTables& tables, std::uint32_t s) {
    const bool negative = (s >> 31) != 0;
    const Table& t = negative ? tables.shifted : tables.plain;
    const std::uint32_t v = negative ? s - 1 : s;
    return t[0][v >> 24] ^ t[1][(v >> 16) & 0xFF] ^ t[2][(v >> 8) & 0xFF] ^ t[3][v & 0xFF];
}

// Leaves both pointers computed here, so that the choice between them is a conditional move
// rather than a branch: the sign it depends on is as good as random.
inline void computeBoth(const Table*& a, const Table*& b) {
#if defined(__GNUC__)
    asm("" : "+r"(a), "+r"(b));
#endif
}

// other XOR F(x, K). When the low byte of s is not zero, the bits below each of c1..c3 are not
// all zero either, so a negative s needs only the shifted tables for those three, at the bytes of
// s: the lookups then wait for the sum alone, as for plain bytes. The other case (one sum in 256)
// takes the general way.
inline std::uint32_t feistelStep(const RoundTables& tables, std::uint32_t other, std::uint32_t x,
                                 std::uint32_t k) {
    const std::uint32_t s = x + k;
    const std::uint8_t lowest = static_cast<std::uint8_t>(s);
    if (lowest == 0) [[unlikely]] {
        return other ^ substituteAny(tables, s);
    }
    const Table* plain = &tables.plain;
    const Table* shifted = &tables.shifted;
    computeBoth(plain, shifted);
    const Table& upper = (s >> 31) != 0 ? *shifted : *plain;
    return ((other ^ tables.plain[3][lowest]) ^ upper[1][(s >> 16) & 0xFF]) ^
           (upper[0][s >> 24] ^ upper[2][(s >> 8) & 0xFF]);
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

// Even steps change B from A, odd steps A from B.
void GostBlockCipher::encryptBlock(Block& block) const {
    const RoundTables& t = roundTables();
    std::uint32_t a = block[0], b = block[1];
#pragma GCC unroll 16
    for (std::size_t i = 0; i < 32; i += 2) {
        const std::size_t k0 = kEncryptOrder[i], k1 = kEncryptOrder[i + 1];
        b = feistelStep(t, b, a, k_[k0]);
        a = feistelStep(t, a, b, k_[k1]);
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
#pragma GCC unroll 16
    for (std::size_t i = 0; i < 32; i += 2) {
        const std::size_t k0 = kDecryptOrder[i], k1 = kDecryptOrder[i + 1];
        for (std::size_t j = 0; j < N; ++j) a[j] = feistelStep(t, a[j], b[j], k_[k0]);
        for (std::size_t j = 0; j < N; ++j) b[j] = feistelStep(t, b[j], a[j], k_[k1]);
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
