#include "platform/text/ControlEscape.h"

#include <cstdint>

namespace platform::text {
namespace {

template <class Char>
void appendEscape(std::basic_string<Char>& out, char32_t code) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += Char('\\');
    out += Char('x');
    out += Char(kHex[(code >> 4) & 0xF]);
    out += Char(kHex[code & 0xF]);
}

// The length of the well-formed UTF-8 sequence at the start of text, and its code point; 0 when
// the first byte starts none.
std::size_t sequenceAt(std::string_view text, char32_t& code) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
    return length;
}

}  // namespace

std::string withControlsEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        const std::size_t length = sequenceAt(text, code);
        if (length == 0) {
            appendEscape(out, static_cast<std::uint8_t>(text[0]));
            text.remove_prefix(1);
            continue;
        }
        if (isControlCharacter(code)) {
            appendEscape(out, code);
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::u16string withControlsEscaped(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (isControlCharacter(c)) {
            appendEscape(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace platform::text
