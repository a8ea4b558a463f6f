#pragma once

#include <string>
#include <string_view>

namespace brevant {

// Text from callers, the environment and /proc goes to terminals and into the log, where a raw
// control character could retitle or clear the terminal or forge a line of the log. Every C0
// control (line breaks and tabs included), DEL and every C1 control becomes \xNN (its code), and
// so does each byte that is not part of well-formed UTF-8, since an 8-bit terminal reads a stray
// 0x9B as a control. Everything else passes unchanged.
std::string withControlsEscaped(std::string_view utf8);

}  // namespace brevant
