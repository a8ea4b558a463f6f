#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

using Bytes = std::vector<std::uint8_t>;

// The ANSI code page: Windows-1252, with its five undefined bytes mapped to the code points of
// the same value, so every byte value survives bytes -> text -> bytes. Characters outside it
// become '?', as the system's own conversion does.
inline constexpr std::uint8_t kUnmappable = '?';

char16_t ansiToChar(std::uint8_t byte);
// The byte of a character, or nothing when the code page has no such character.
std::optional<std::uint8_t> charToAnsi(char16_t c);

Bytes toAnsi(std::u16string_view text);
void toAnsi(std::u16string_view text, std::uint8_t* out);  // writes text.size() bytes
std::u16string fromAnsi(const std::uint8_t* data, std::size_t size);
inline std::u16string fromAnsi(const Bytes& bytes) {
    return fromAnsi(bytes.data(), bytes.size());
}

// True when every character of the text has a byte of its own in the code page.
bool fitsAnsi(std::u16string_view text);

}  // namespace platform::text
