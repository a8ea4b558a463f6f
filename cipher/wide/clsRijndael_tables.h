#pragma once

#include <cstdint>

namespace ravelin::rijndael {

// The round tables of a table implementation, for states that pack each column into a word with
// row 0 in the low byte. te[0][x] is the column that MixColumns makes of S[x] standing in row 0,
// (2·S[x], S[x], S[x], 3·S[x]); te[r] is the same for row r, te[0] rotated left by 8r bits.
// td[0][x] is the InvMixColumns column of InvS[x] in row 0, (14·InvS[x], 9·InvS[x], 13·InvS[x],
// 11·InvS[x]), td[r] likewise. Each table is indexed by the byte of the state.
struct Tables {
    alignas(64) std::uint32_t te[4][256];
    alignas(64) std::uint32_t td[4][256];
    alignas(64) std::uint8_t sbox[256];
    alignas(64) std::uint8_t inverseSbox[256];
    // rcon[i] = x^(i-1) in GF(2^8), for the key expansion's words 8i.
    std::uint8_t rcon[15];
};

extern const Tables kTables;

}  // namespace ravelin::rijndael
