#include "cipher/block64/clsGost.h"

#include <bit>

#include "cipher/block64/clsGost_tables.h"
#include "cipher/framework/ByteOrder.h"
#include "cipher/framework/CriticalPath.h"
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

RoundTables makeRoundTables() {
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
}

// Built before main from the constant S-boxes.
const RoundTables kRoundTables = makeRoundTables();

// Any s: for s < 0 every c_j is the byte of s - 1 plus one (the truncated quotient is
// floor((s - 1) / 256^j) + 1), so all four lookups go to the shifted tables at the bytes of s - 1.
[[gnu::noinline]] std::uint32_t substituteAny(const RoundTables& tables, std::uint32_t s) {
    const bool negative = (s >> 31) != 0;
    const Table& t = negative ? tables.shifted : tables.plain;
    const std::uint32_t v = negative ? s - 1 : s;
    return t[0][v >> 24] ^ t[1][(v >> 16) & 0xFF] ^ t[2][(v >> 8) & 0xFF] ^ t[3][v & 0xFF];
}

// s = x + k and the tables that serve c1..c3, chosen by the sign of s: never by a branch, since
// the sign is as good as random.
struct Sum {
    std::uint32_t s;
    const Table* upper;
    const char* third;  // upper's table 1 (c2), as bytes: see feistelStep
};

// For several blocks at once: a select that the compiler is kept from turning into a branch.
inline Sum sumForThroughput(std::uint32_t x, std::uint32_t k, const RoundTables& tables) {
    const std::uint32_t s = x + k;
    const Table* plain = &tables.plain;
    const Table* shifted = &tables.shifted;
    criticalPath::settle(plain, shifted);
    const Table* upper = (s >> 31) != 0 ? shifted : plain;
    return {s, upper, reinterpret_cast<const char*>(&(*upper)[1])};
}

// For one block waiting for the one before: the select on the sign of the addition itself.
inline Sum sumForLatency(std::uint32_t x, std::uint32_t k, const RoundTables& tables) {
    const auto third = [](const Table& t) { return reinterpret_cast<const char*>(&t[1]); };
    const auto picked = criticalPath::addAndPickBySign(x, k, &tables.shifted, &tables.plain,
                                                       third(tables.shifted), third(tables.plain));
    return {picked.sum, picked.first, picked.second};
}

}  // namespace

void GostBlockCipher::setKey(const Key& k) {
    k_ = k;
    const Table& plain = kRoundTables.plain;
    for (std::size_t j = 0; j < k.size(); ++j) {
        for (std::size_t b = 0; b < 256; ++b) lowest_[j][b] = plain[3][(b + k[j]) & 0xFF];
    }
}

// other XOR F(x, K_J). When the low byte of s is not zero, the bits below each of c1..c3 are not
// all zero either, so a negative s needs only the shifted tables for those three, at the bytes of
// s: the lookups then wait for the sum alone, as for plain bytes. The other case (one sum in 256)
// takes the general way.
//
// Encryption, where each block waits for the one before, spreads the lookups so that they arrive
// together: c0's from the half itself (lowest_), and c2's, the one with the longest index, with
// an index already scaled to bytes (a lookup without scaling takes a cycle less). Decryption,
// which works on several blocks at once, takes the form with fewer registers.
template <std::size_t J, bool ForLatency>
inline std::uint32_t GostBlockCipher::feistelStep(std::uint32_t other, std::uint32_t x) const {
    const Sum sum = ForLatency ? sumForLatency(x, k_[J], kRoundTables)
                               : sumForThroughput(x, k_[J], kRoundTables);
    const std::uint32_t s = sum.s;
    if (static_cast<std::uint8_t>(s) == 0) [[unlikely]] {
        return other ^ substituteAny(kRoundTables, s);
    }
    const Table& upper = *sum.upper;
    if constexpr (ForLatency) {
        const std::uint32_t fromC2 =
            *reinterpret_cast<const std::uint32_t*>(sum.third + ((s >> 14) & 0x3FC));
        return ((other ^ lowest_[J][x & 0xFF]) ^ upper[0][s >> 24]) ^
               (upper[2][(s >> 8) & 0xFF] ^ fromC2);
    } else {
        return ((other ^ kRoundTables.plain[3][s & 0xFF]) ^ upper[1][(s >> 16) & 0xFF]) ^
               (upper[0][s >> 24] ^ upper[2][(s >> 8) & 0xFF]);
    }
}

// One step for each of N blocks: target ^= F(source, K_J). One block at a time is encryption.
template <std::size_t J, std::size_t N>
[[gnu::always_inline]] inline void GostBlockCipher::step(std::uint32_t (&target)[N],
                                                         const std::uint32_t (&source)[N]) const {
    for (std::size_t i = 0; i < N; ++i) target[i] = feistelStep<J, N == 1>(target[i], source[i]);
}

// Eight steps with the key words 0..7 (7..0), changing second from first, then first from
// second, and so on.
template <std::size_t N>
[[gnu::always_inline]] inline void GostBlockCipher::keysUp(std::uint32_t (&first)[N],
                                                           std::uint32_t (&second)[N]) const {
    step<0>(second, first), step<1>(first, second), step<2>(second, first), step<3>(first, second);
    step<4>(second, first), step<5>(first, second), step<6>(second, first), step<7>(first, second);
}

template <std::size_t N>
[[gnu::always_inline]] inline void GostBlockCipher::keysDown(std::uint32_t (&first)[N],
                                                             std::uint32_t (&second)[N]) const {
    step<7>(second, first), step<6>(first, second), step<5>(second, first), step<4>(first, second);
    step<3>(second, first), step<2>(first, second), step<1>(second, first), step<0>(first, second);
}

// 32 steps, the even ones changing B from A: key words 0..7 three times, then 7..0.
void GostBlockCipher::encryptBlock(Block& block) const {
    std::uint32_t a[1] = {block[0]}, b[1] = {block[1]};
    for (int i = 0; i < 3; ++i) keysUp(a, b);
    keysDown(a, b);
    block = {a[0], b[0]};
}

// The steps of encryption undone in reverse order, the even ones changing A from B: key words
// 0..7, then 7..0 three times. N blocks go through each step together so that their lookups
// overlap.
template <std::size_t N>
void GostBlockCipher::decryptInterleaved(Block* blocks) const {
    std::uint32_t a[N], b[N];
    for (std::size_t j = 0; j < N; ++j) {
        a[j] = blocks[j][0];
        b[j] = blocks[j][1];
    }
    keysUp(b, a);
    for (int i = 0; i < 3; ++i) keysDown(b, a);
    for (std::size_t j = 0; j < N; ++j) blocks[j] = {a[j], b[j]};
}

void GostBlockCipher::decryptBlocks(Block* blocks, std::size_t count) const {
    envelope::decryptInGroups<4>(*this, blocks, count);
}

clsGost::clsGost() : FramedCipher(kSurface) {}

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

}  // namespace ravelin
