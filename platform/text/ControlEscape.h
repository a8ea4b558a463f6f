#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// Text from callers, peers, the environment and /proc reaches terminals and logs, where a raw
// control character could retitle or clear the terminal or forge a line of the log. Both faces
// show every C0 control (line breaks and tabs included), DEL and every C1 control as \xNN (its
// code) and pass everything else unchanged.

// C0 and C1 control characters and DEL.
constexpr bool isControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The UTF-8 face also escapes each byte that is not part of well-formed UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included), since an 8-bit terminal reads a stray 0x9B as
// a control.
std::string withControlsEscaped(std::string_view utf8);

// The UTF-16 face escapes code units: an unpaired surrogate passes, as the UTF-8 conversion on
// the way out replaces it.
std::u16string withControlsEscaped(std::u16string_view utf16);

}  // namespace platform::text
