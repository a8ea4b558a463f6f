#include "cipher/block64/clsDES.h"

#include <algorithm>
#include <bit>

#include "cipher/block64/clsDES_tables.h"
#include "cipher/framework/ByteOrder.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

// Box i (0 for S1) merged with P, indexed by a byte whose low six bits are the box's input in
// E order (first bit most significant); the top two bits are ignored, so the round needs no
// masking. Entries are in the rotated form of DesLayout.
using SpTables = std::array<std::array<std::uint32_t, 256>, 8>;

std::uint32_t sBoxThroughP(std::size_t box, std::uint32_t input) {
    const std::uint32_t row = ((input >> 4) & 2) | (input & 1);
    const std::uint32_t column = (input >> 1) & 15;
    // The four output bits are bits 4i+1..4i+4 of the word, bit 1 most significant.
    const std::uint32_t sOut = std::uint32_t(des::kS[box][16 * row + column]) << (28 - 4 * box);
    std::uint32_t permuted = 0;
    for (std::size_t j = 0; j < 32; ++j) {
        permuted |= ((sOut >> (32 - des::kP[j])) & 1) << (31 - j);
    }
    return std::rotl(permuted, 1);
}

SpTables makeSpTables() {
    SpTables t{};
    for (std::size_t box = 0; box < 8; ++box) {
        for (std::uint32_t index = 0; index < 256; ++index) {
            t[box][index] = sBoxThroughP(box, index & 63);
        }
    }
    return t;
}

// Built before main from the constant tables of the standard.
const SpTables kSpTables = makeSpTables();

// One round: the other half XOR f(half, K), on rotated halves. The groups of S-boxes 8, 6, 4, 2
// lie in the bytes of the half itself, those of 7, 5, 3, 1 in the half rotated right by four.
// The lookups are combined as a tree so that they overlap (see CMakeLists.txt).
inline std::uint32_t feistelRound(const SpTables& sp, std::uint32_t other, std::uint32_t half,
                                  const DesBlockCipher::RoundKey& k) {
    const std::uint32_t a = half ^ k.even;
    const std::uint32_t b = std::rotr(half, 4) ^ k.odd;
    const std::uint32_t fromA =
        (sp[7][a & 0xFF] ^ sp[5][(a >> 8) & 0xFF]) ^ (sp[3][(a >> 16) & 0xFF] ^ sp[1][a >> 24]);
    const std::uint32_t fromB =
        (sp[6][b & 0xFF] ^ sp[4][(b >> 8) & 0xFF]) ^ (sp[2][(b >> 16) & 0xFF] ^ sp[0][b >> 24]);
    return (other ^ fromA) ^ fromB;
}

// Bit `position` (1 = most significant of `width` bits) of value.
inline std::uint64_t bitAt(std::uint64_t value, int width, int position) {
    return (value >> (width - position)) & 1;
}

}  // namespace

void DesBlockCipher::setKey(const Key& key) {
    const std::uint64_t k =
        (std::uint64_t(bytes::load32be(&key[0])) << 32) | bytes::load32be(&key[4]);
    std::uint64_t cd = 0;
    for (std::size_t j = 0; j < des::kPC1.size(); ++j) cd = (cd << 1) | bitAt(k, 64, des::kPC1[j]);
    constexpr std::uint32_t kHalfMask = (1u << 28) - 1;
    std::uint32_t c = std::uint32_t(cd >> 28), d = std::uint32_t(cd) & kHalfMask;
    for (std::size_t round = 0; round < 16; ++round) {
        const int s = des::kShifts[round];
        c = ((c << s) | (c >> (28 - s))) & kHalfMask;
        d = ((d << s) | (d >> (28 - s))) & kHalfMask;
        const std::uint64_t joined = (std::uint64_t(c) << 28) | d;
        std::uint64_t subkey = 0;
        for (std::size_t j = 0; j < des::kPC2.size(); ++j) {
            subkey = (subkey << 1) | bitAt(joined, 56, des::kPC2[j]);
        }
        // Six-bit group g (0 for S1) of the 48-bit round key.
        auto group = [&](int g) { return std::uint32_t(subkey >> (42 - 6 * g)) & 63; };
        roundKeys_[round].even = group(7) | group(5) << 8 | group(3) << 16 | group(1) << 24;
        roundKeys_[round].odd = group(6) | group(4) << 8 | group(2) << 16 | group(0) << 24;
    }
}

void DesBlockCipher::encryptBlock(Block& b) const {
    const SpTables& sp = kSpTables;
    std::uint32_t l = b[0], r = b[1];
    for (std::size_t i = 0; i < 16; i += 2) {
        l = feistelRound(sp, l, r, roundKeys_[i]);
        r = feistelRound(sp, r, l, roundKeys_[i + 1]);
    }
    b = {r, l};
}

// Decryption is encryption with the round keys in reverse order; N blocks go through each round
// together so that their lookups overlap.
template <std::size_t N>
void DesBlockCipher::decryptInterleaved(Block* b) const {
    const SpTables& sp = kSpTables;
    std::uint32_t l[N], r[N];
    for (std::size_t j = 0; j < N; ++j) {
        l[j] = b[j][0];
        r[j] = b[j][1];
    }
    for (std::size_t i = 16; i > 0; i -= 2) {
        for (std::size_t j = 0; j < N; ++j) l[j] = feistelRound(sp, l[j], r[j], roundKeys_[i - 1]);
        for (std::size_t j = 0; j < N; ++j) r[j] = feistelRound(sp, r[j], l[j], roundKeys_[i - 2]);
    }
    for (std::size_t j = 0; j < N; ++j) b[j] = {r[j], l[j]};
}

void DesBlockCipher::decryptBlocks(Block* blocks, std::size_t count) const {
    envelope::decryptInGroups<4>(*this, blocks, count);
}

clsDES::clsDES() : FramedCipher(kSurface) {}

void clsDES::setKey(const std::u16string& Key) {
    if (Key == keyText_) return;
    keyText_ = Key;
    const auto ansi = platform::text::toAnsi(Key);
    DesBlockCipher::Key key{};
    std::copy_n(ansi.begin(), std::min(ansi.size(), key.size()), key.begin());
    blockCipher().setKey(key);
}

}  // namespace ravelin
