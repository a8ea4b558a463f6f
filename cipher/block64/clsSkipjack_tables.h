#pragma once

#include <array>
#include <cstdint>

namespace ravelin::skipjack {

// The F-table of the G permutation, indexed by the byte it substitutes.
extern const std::array<std::uint8_t, 256> kF;

}  // namespace ravelin::skipjack
