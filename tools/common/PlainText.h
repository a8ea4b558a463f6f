#pragma once

#include <cstdint>
#include <span>

namespace tools {

// Text that is safe and meant to be read on a terminal: valid UTF-8 with no control characters
// but tab and line breaks (a control character could retitle, clear or reprogram the terminal).
bool isPlainText(std::span<const std::uint8_t> data);

}  // namespace tools
