#pragma once

#include <array>
#include <cstdint>

// The tables of the Data Encryption Standard (FIPS 46-3), as printed there.
namespace ravelin::des {

// S1..S8: box i, row r (0..3), column c (0..15) at kS[i][16 * r + c].
extern const std::array<std::array<std::uint8_t, 64>, 8> kS;
// Bit positions numbered from 1 as in the standard: output bit j is input bit kP[j - 1].
extern const std::array<std::uint8_t, 32> kP;
extern const std::array<std::uint8_t, 56> kPC1;
extern const std::array<std::uint8_t, 48> kPC2;
// Left rotations of the key halves before each round.
extern const std::array<std::uint8_t, 16> kShifts;

}  // namespace ravelin::des
