#include "platform/text/CodePage.h"

#include <array>

namespace platform::text {
namespace {

// Windows-1252 bytes 0x80..0x9F; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined there and map to
// the code point of their own value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

}  // namespace

char16_t ansiToChar(std::uint8_t byte) {
    return (byte >= 0x80 && byte < 0xA0) ? kHighControls[byte - 0x80] : char16_t(byte);
}

std::optional<std::uint8_t> charToAnsi(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
    for (std::uint8_t i = 0; i < 32; ++i) {
        if (kHighControls[i] == c) return static_cast<std::uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

void toAnsi(std::u16string_view text, std::uint8_t* out) {
    for (const char16_t c : text) {
        *out++ = (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) ? static_cast<std::uint8_t>(c)
                                                         : charToAnsi(c).value_or(kUnmappable);
    }
}

Bytes toAnsi(std::u16string_view text) {
    Bytes out(text.size());
    toAnsi(text, out.data());
    return out;
}

std::u16string fromAnsi(const std::uint8_t* data, std::size_t size) {
    std::u16string out(size, u'\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = ansiToChar(data[i]);
    return out;
}

bool fitsAnsi(std::u16string_view text) {
    for (const char16_t c : text) {
        if (!charToAnsi(c)) return false;
    }
    return true;
}

}  // namespace platform::text
