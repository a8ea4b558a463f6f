#pragma once

#include <cstdint>
#include <span>

namespace tools {

// Text that is safe and meant to be read on a terminal: valid UTF-8 with no control characters
// but tab and line breaks (a control character could retitle, clear or reprogram the terminal).
bool isPlainText(std::span<const std::uint8_t> data);

// Whether the byte can stand anywhere in plain text: a test of the bytes one at a time, in any
// order, that rules out most of what is no text without reading it in order.
bool canBeInPlainText(std::uint8_t byte);

// The same test over text that comes a piece at a time, in order: feed() each piece (false once
// what came cannot be plain text), then plain() for the whole.
class PlainTextCheck {
public:
    bool feed(std::span<const std::uint8_t> piece);
    // Also false when the text ends in the middle of a character.
    bool plain() const { return plain_ && pending_ == 0; }

private:
    bool plain_ = true;
    // The character being read: its bytes still to come, and its length.
    int pending_ = 0;
    int length_ = 0;
    char32_t c_ = 0;
};

}  // namespace tools
