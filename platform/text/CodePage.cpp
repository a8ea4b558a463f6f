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

constexpr auto kCharOfByte = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = (b >= 0x80 && b < 0xA0) ? kHighControls[b - 0x80] : char16_t(b);
    return t;
}();

// The way back: the byte of every UTF-16 code unit, kUnmappable where the code page has none, in
// one table so that converting a text costs one lookup per character.
constexpr auto kByteOfChar = [] {
    std::array<std::uint8_t, 65536> t{};
    t.fill(kUnmappable);
    for (int b = 0; b < 256; ++b) t[kCharOfByte[b]] = static_cast<std::uint8_t>(b);
    return t;
}();

}  // namespace

char16_t ansiToChar(std::uint8_t byte) {
    return kCharOfByte[byte];
}

std::optional<std::uint8_t> charToAnsi(char16_t c) {
    const std::uint8_t b = kByteOfChar[c];
    if (b == kUnmappable && c != kUnmappable) return std::nullopt;
    return b;
}

void toAnsi(std::u16string_view text, std::uint8_t* out) {
    for (const char16_t c : text) *out++ = kByteOfChar[c];
}

Bytes toAnsi(std::u16string_view text) {
    Bytes out(text.size());
    toAnsi(text, out.data());
    return out;
}

std::u16string fromAnsi(const std::uint8_t* data, std::size_t size) {
    std::u16string out(size, u'\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = kCharOfByte[data[i]];
    return out;
}

bool fitsAnsi(std::u16string_view text) {
    for (const char16_t c : text) {
        if (!charToAnsi(c)) return false;
    }
    return true;
}

}  // namespace platform::text
