#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Each byte as two upper-case hexadecimal digits, no separators.
std::string toHex(const std::uint8_t* data, std::size_t size);
inline std::string toHex(const std::vector<std::uint8_t>& b) {
    return toHex(b.data(), b.size());
}
std::u16string toHex16(const std::uint8_t* data, std::size_t size);

// The value of one hexadecimal digit in either case, or -1.
constexpr int hexDigitValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// Strict decoding of an even number of digits in either case; false on anything else.
bool fromHex(std::string_view hex, std::vector<std::uint8_t>& out);

// Decoding that never fails, for texts that are meant to be hexadecimal but may not be: two
// characters at a time from the start (a final single one alone), each piece giving the value of
// its leading hexadecimal digits, 0 when it starts with none.
std::vector<std::uint8_t> fromHexLeadingDigits(std::u16string_view text);

}  // namespace platform::text
