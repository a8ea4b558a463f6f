/*
 * Writes bytes as upper-case hexadecimal digits and reads them back, strictly or leniently. Both
 * encoders look up each nibble in one digit table, high nibble first. Both decoders take
 * characters in pairs through hexDigitValue and differ only in what a bad digit or a single last
 * character does.
 */
#include "platform/text/Hex.h"

namespace platform::text {
namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0xF];
    }
    return out;
}

std::u16string toHex16(const std::uint8_t* data, std::size_t size) {
    std::u16string out(size * 2, u'0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = static_cast<char16_t>(kDigits[data[i] >> 4]);
        out[2 * i + 1] = static_cast<char16_t>(kDigits[data[i] & 0xF]);
    }
    return out;
}

bool fromHex(std::string_view hex, std::vector<std::uint8_t>& out) {
    if (hex.size() % 2 != 0) return false;
    out.resize(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hexDigitValue(static_cast<unsigned char>(hex[2 * i]));
        const int lo = hexDigitValue(static_cast<unsigned char>(hex[2 * i + 1]));
        // By now out is resized and may be partly filled, so its contents mean nothing after
        // false; an odd length returns earlier and leaves it untouched.
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::vector<std::uint8_t> fromHexLeadingDigits(std::u16string_view text) {
    // Rounds up so that a final single character gets a byte: "4G5" gives 04 05.
    std::vector<std::uint8_t> out((text.size() + 1) / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hexDigitValue(text[2 * i]);
        const int lo = 2 * i + 1 < text.size() ? hexDigitValue(text[2 * i + 1]) : -1;
        if (hi < 0) continue;
        out[i] = static_cast<std::uint8_t>(lo < 0 ? hi : hi * 16 + lo);
    }
    return out;
}

}  // namespace platform::text
