#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Byte order in one place: every cipher loads and stores its words through these.
namespace ravelin::bytes {

inline std::uint32_t load32be(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}
inline void store32be(std::uint8_t* p, std::uint32_t w) {
    // One store of the swapped word: written byte by byte, GCC at -O3 merges the stores of two
    // adjacent words into one wide store assembled with shifts, dozens of instructions a block.
    if constexpr (std::endian::native == std::endian::little) {
        w = (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
    }
    std::memcpy(p, &w, sizeof w);
}
inline std::uint32_t load32le(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline void store32le(std::uint8_t* p, std::uint32_t w) {
    p[0] = std::uint8_t(w);
    p[1] = std::uint8_t(w >> 8);
    p[2] = std::uint8_t(w >> 16);
    p[3] = std::uint8_t(w >> 24);
}
inline std::uint16_t load16be(const std::uint8_t* p) {
    return std::uint16_t((std::uint16_t(p[0]) << 8) | p[1]);
}
inline void store16be(std::uint8_t* p, std::uint16_t w) {
    // As store32be.
    if constexpr (std::endian::native == std::endian::little) w = std::uint16_t(w >> 8 | w << 8);
    std::memcpy(p, &w, sizeof w);
}

// The two's-complement reading of a word, without relying on implementation-defined casts.
inline std::int32_t asSigned(std::uint32_t w) {
    return w < 0x80000000u ? std::int32_t(w) : -std::int32_t(~w) - 1;
}

}  // namespace ravelin::bytes
