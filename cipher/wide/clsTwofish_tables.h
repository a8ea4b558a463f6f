#pragma once

#include <array>
#include <cstdint>

namespace ravelin::twofish {

extern const std::array<std::uint8_t, 256> kQ0;
extern const std::array<std::uint8_t, 256> kQ1;

// Which permutation (0: q0, 1: q1) each key stage m of the h function applies to byte j, and
// which one ends it before the MDS multiplication. A key of k words runs stages k - 1 down to 0.
inline constexpr std::uint8_t kStageQ[4][4] = {
    {0, 0, 1, 1},
    {0, 1, 0, 1},
    {1, 1, 0, 0},
    {1, 0, 0, 1},
};
inline constexpr std::uint8_t kLastQ[4] = {1, 0, 1, 0};

// Entry x of table j: column j of the MDS matrix times kLastQ[j] applied to x, row r of the
// column in byte r of the word. The last q layer and the matrix are one lookup this way.
using MdsTables = std::array<std::array<std::uint32_t, 256>, 4>;
extern const MdsTables kMds;

}  // namespace ravelin::twofish
