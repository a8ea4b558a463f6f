/*
 * Declares the constant words from which the Blowfish tables start.
 */
#pragma once

#include <array>
#include <cstdint>

namespace ravelin::blowfish {
extern const std::array<std::uint32_t, 18> kPiP;
extern const std::array<std::uint32_t, 1024> kPiS;
}  // namespace ravelin::blowfish
