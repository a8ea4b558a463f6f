#pragma once

#include <array>
#include <cstdint>

namespace ravelin::gost {

// The eight S-boxes K1..K8 (kSBoxes[0] is K1), each a permutation of 0..15 indexed by the
// nibble it substitutes.
extern const std::array<std::array<std::uint8_t, 16>, 8> kSBoxes;

}  // namespace ravelin::gost
