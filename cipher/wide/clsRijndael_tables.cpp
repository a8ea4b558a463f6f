/*
 * Computes the lookup tables that the cipher's rounds and key schedule read, entirely during
 * compilation. The field's exponent and logarithm tables supply products and inverses, from which
 * come the S-box and its inverse, then the round tables merging substitution with column mixing,
 * and last the round constants. The assertions at the end stop the build if sampled entries
 * differ.
 */
#include "cipher/wide/clsRijndael_tables.h"

namespace ravelin::rijndael {
namespace {

// Everything is derived at compile time from the field GF(2^8) with the polynomial 0x11B, through
// its exponent and logarithm tables for the generator 3, as the cipher's definition builds them.
struct Field {
    std::uint8_t exp[256]{};
    std::uint8_t log[256]{};

    constexpr Field() {
        std::uint8_t x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = x;
            log[x] = static_cast<std::uint8_t>(i);
            x = static_cast<std::uint8_t>(x ^ times2(x));  // x * 3
        }
        exp[255] = exp[0];
    }
    static constexpr std::uint8_t times2(std::uint8_t x) {
        // The cast drops bit 8, so XOR with 0x1B completes the reduction by 0x11B: 0x80 gives
        // 0x1B.
        return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
    }
    constexpr std::uint8_t multiply(std::uint8_t a, std::uint8_t b) const {
        // Zero has no logarithm; its log entry stays 0, the same as that of 1.
        if (a == 0 || b == 0) return 0;
        return exp[(log[a] + log[b]) % 255];
    }
    constexpr std::uint8_t inverse(std::uint8_t a) const {
        // The remainder matters for 1, whose logarithm is 0: index 255 wraps to 0, giving 1.
        return a == 0 ? 0 : exp[(255 - log[a]) % 255];
    }
};

// The S-box: the multiplicative inverse followed by the affine map of the definition.
constexpr std::uint8_t substitute(const Field& f, std::uint8_t x) {
    const std::uint8_t b = f.inverse(x);
    std::uint8_t s = 0x63;
    for (int i = 0; i < 8; ++i) {
        const int bit = ((b >> i) ^ (b >> ((i + 4) % 8)) ^ (b >> ((i + 5) % 8)) ^
                         (b >> ((i + 6) % 8)) ^ (b >> ((i + 7) % 8))) &
                        1;
        s = static_cast<std::uint8_t>(s ^ (bit << i));
    }
    return s;
}

// Row 0 takes the low byte, matching the little-endian loads of the state.
constexpr std::uint32_t column(std::uint8_t r0, std::uint8_t r1, std::uint8_t r2, std::uint8_t r3) {
    return std::uint32_t(r0) | std::uint32_t(r1) << 8 | std::uint32_t(r2) << 16 |
           std::uint32_t(r3) << 24;
}

constexpr std::uint32_t rotateLeft(std::uint32_t w, int bits) {
    // A shift by 32 would be undefined, hence the separate case for 0.
    return bits == 0 ? w : (w << bits) | (w >> (32 - bits));
}

constexpr Tables build() {
    const Field f;
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        const auto s = substitute(f, static_cast<std::uint8_t>(x));
        t.sbox[x] = s;
        t.inverseSbox[s] = static_cast<std::uint8_t>(x);
    }
    // Needs the first loop finished, since that fills inverseSbox in S-box order. For x = 0, s is
    // 0x63, its double 0xC6 and triple 0xA5, so e is 0xA56363C6.
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = t.sbox[x];
        const std::uint8_t v = t.inverseSbox[x];
        const std::uint32_t e = column(f.multiply(s, 2), s, s, f.multiply(s, 3));
        const std::uint32_t d =
            column(f.multiply(v, 14), f.multiply(v, 9), f.multiply(v, 13), f.multiply(v, 11));
        for (int r = 0; r < 4; ++r) {
            t.te[r][x] = rotateLeft(e, 8 * r);
            t.td[r][x] = rotateLeft(d, 8 * r);
        }
    }
    std::uint8_t c = 1;
    // The key schedule's last index is 119 / 8 = 14.
    for (int i = 1; i < 15; ++i, c = Field::times2(c)) t.rcon[i] = c;
    return t;
}

}  // namespace

constexpr Tables kTables = build();

// Spot checks against the published tables.
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xED &&
              kTables.sbox[0xFF] == 0x16);
static_assert(kTables.inverseSbox[0x63] == 0x00 && kTables.inverseSbox[0x00] == 0x52);
static_assert(kTables.te[0][0x00] == 0xA56363C6 && kTables.td[0][0x00] == 0x50A7F451);
static_assert(kTables.rcon[1] == 0x01 && kTables.rcon[9] == 0x1B && kTables.rcon[14] == 0x4D);

}  // namespace ravelin::rijndael
