#pragma once

#include <cstdint>
#include <string>

#include "platform/component/Variant.h"

// The helpers every cipher of the library shares.
namespace ravelin::modEncryption {

using platform::ByteArray;

// True when the length of the named file can be read; false on any failure.
bool PathExists(const std::u16string& path);

// Big-endian word at b[i..i+3]; error 9 when any of the four positions is outside the buffer.
std::uint32_t ReadWordBE(const ByteArray& b, std::int64_t i);
void WriteWordBE(std::uint32_t w, ByteArray& b, std::int64_t i);

// Modulo 2^32; never an overflow.
constexpr std::uint32_t AddWrapped32(std::uint32_t a, std::uint32_t b) {
    return a + b;
}
constexpr std::uint32_t SubWrapped32(std::uint32_t a, std::uint32_t b) {
    return a - b;
}

}  // namespace ravelin::modEncryption
