/*
 * Escapes UTF-16 text in two ways: textLiteral() yields quoted pure ASCII for programs, while
 * printable() keeps readable characters as UTF-8 and escapes just the controls. Both work on
 * 16-bit units and share appendHex() for the digits.
 */
#include "tools/skiffline/Literal.h"

#include "platform/text/Unicode.h"

namespace skiffline::cli {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendHex(std::string& out, char16_t c, int digits) {
    // Takes the highest digit first: 0x1B with two digits shifts by 4, then 0, and gives "1B".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string textLiteral(std::u16string_view text) {
    std::string out = "\"";
    for (const char16_t c : text) {
        switch (c) {
            case u'"':
                out += "\\\"";
                break;
            case u'\\':
                out += "\\\\";
                break;
            case u'\t':
                out += "\\t";
                break;
            case u'\r':
                out += "\\r";
                break;
            case u'\n':
                out += "\\n";
                break;
            default:
                if (c >= 0x20 && c <= 0x7E) {
                    out += static_cast<char>(c);
                } else if (c <= 0xFF) {
                    out += "\\x";
                    appendHex(out, c, 2);
                } else {
                    out += "\\u";
                    appendHex(out, c, 4);
                }
        }
    }
    return out + "\"";
}

std::string i32Literal(std::int32_t value) {
    return "i32:" + std::to_string(value);
}

std::string printable(std::u16string_view text) {
    std::string out;
    std::size_t start = 0;
    // Runs one step past the end so that the text after the last control character is written too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isControl(text[i])) continue;
        // Converts a whole run at once, which keeps the two halves of a surrogate pair together.
        out += platform::text::toUtf8(text.substr(start, i - start));
        if (i < text.size()) {
            out += "\\x";
            appendHex(out, text[i], 2);
        }
        start = i + 1;
    }
    return out;
}

}  // namespace skiffline::cli
