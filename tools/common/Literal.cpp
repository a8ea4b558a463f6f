/*
 * Reads typed values from tokens and prints them back. parseLiteral chooses the type by prefix and
 * hands texts to parseText, and formatLiteral writes the same prefixes, with formatText for texts.
 * Both directions share kNamedEscapes, so a named escape that is printed can also be read. Parse
 * failures go through bad, which throws a LiteralError holding the token as shownToken shortens or
 * quotes it. The forms "empty", "-" and "object:" are printed but not accepted as input.
 */
#include "tools/common/Literal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "platform/component/Dispatch.h"
#include "platform/text/Hex.h"
#include "platform/text/Unicode.h"
#include "tools/common/PlainText.h"

namespace tools {
namespace {

using platform::Variant;

constexpr char kDigits[] = "0123456789ABCDEF";

// The escapes written by name, alike in scripts and in what the host prints.
struct NamedEscape {
    char name;
    char16_t character;
};
// Searched by name when reading and by character when printing. An entry named x or u would hide
// the numeric escapes, because parseText looks here first.
constexpr NamedEscape kNamedEscapes[] = {
    {'\\', u'\\'}, {'"', u'"'}, {'t', u'\t'}, {'r', u'\r'}, {'n', u'\n'},
};

std::optional<char16_t> namedEscape(char name) {
    for (const auto& e : kNamedEscapes) {
        if (e.name == name) return e.character;
    }
    return std::nullopt;
}

std::optional<char> escapeName(char16_t character) {
    for (const auto& e : kNamedEscapes) {
        if (e.character == character) return e.name;
    }
    return std::nullopt;
}

bool printableAscii(std::string_view s) {
    return std::ranges::all_of(s, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

// The first bytes of a UTF-8 text, not cutting a character in two.
std::string_view utf8Head(std::string_view text, std::size_t bytes) {
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    // text must be longer than bytes, since the loop looks at the first byte to be dropped. If a
    // two-byte character starts at index 63 and 64 bytes are asked for, the count falls to 63 and
    // the character is left out whole.
    return text.substr(0, bytes);
}

[[noreturn]] void bad(std::string_view token, std::string_view why) {
    std::string message = "bad literal ";
    message.append(shownToken(token)).append(": ").append(why);
    throw LiteralError(message);
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Range is judged first: "i16:40000" is out of range, while "i16:12a" stops before the end and is
// not an integer. A minus sign is read, but a plus sign or leading space is refused, as
// std::from_chars does not skip them.
template <class Int>
Int parseInteger(std::string_view token, std::string_view digits) {
    Int value{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) bad(token, "out of range");
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        bad(token, "not a decimal integer");
    }
    return value;
}

double parseDouble(std::string_view token, std::string_view digits) {
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) bad(token, "out of range");
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        bad(token, "not a number");
    }
    return value;
}

// Exactly `count` hexadecimal digits at `at`.
char16_t escapedCode(std::string_view token, std::string_view body, std::size_t at,
                     std::size_t count) {
    if (at + count > body.size()) bad(token, "short escape");
    unsigned code = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int digit = platform::text::hexDigitValue(static_cast<unsigned char>(body[at + i]));
        if (digit < 0) bad(token, "escape needs hexadecimal digits");
        // For the digits 4A this gives 4 and then 4 * 16 + 10 = 74, the letter J. Callers ask for
        // two or four digits, so the code fits a char16_t.
        code = code * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<char16_t>(code);
}

std::u16string parseText(std::string_view token) {
    // The closing quote must be the token's last byte. "a"b has a quoted length of 3 but a size of
    // 4 and is refused, as is a text that never closes.
    if (quotedTextLength(token) != token.size()) bad(token, "a text needs its closing quote");
    const std::string_view body = token.substr(1, token.size() - 2);
    std::u16string text;
    std::size_t runStart = 0;  // unescaped bytes are UTF-8, decoded a run at a time
    auto flushRun = [&](std::size_t end) {
        text += platform::text::fromUtf8(body.substr(runStart, end - runStart));
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') continue;
        flushRun(i);
        if (i + 1 >= body.size()) bad(token, "lone backslash");
        const char kind = body[i + 1];
        std::size_t used = 2;
        if (const auto named = namedEscape(kind)) {
            text.push_back(*named);
        } else if (kind == 'x') {
            text.push_back(escapedCode(token, body, i + 2, 2));
            used = 4;
        } else if (kind == 'u') {
            text.push_back(escapedCode(token, body, i + 2, 4));
            used = 6;
        } else {
            bad(token, "unknown escape");
        }
        i += used - 1;
        runStart = i + 1;
    }
    flushRun(body.size());
    return text;
}

// Writes the highest digit first: for 0x1F and two digits the shifts are 4 and 0, giving \x1F.
void appendEscape(std::string& out, char kind, unsigned code, int digits) {
    out.push_back('\\');
    out.push_back(kind);
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(kDigits[(code >> shift) & 0xF]);
}

// Without a precision, std::to_chars writes the shortest digits that read back as the same double,
// so 0.1 prints as 0.1.
std::string formatDouble(double d) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

}  // namespace

// Up to 80 bytes are shown whole; a token of 100 bytes gives at most its first 64 and "... (100
// bytes)". Only the part shown decides whether quotes and escapes are needed, unless the caller
// insists on them.
std::string shownToken(std::string_view token, bool alwaysQuoted) {
    constexpr std::size_t kLongest = 80, kHead = 64;
    const bool cut = token.size() > kLongest;
    const std::string_view head = cut ? utf8Head(token, kHead) : token;
    std::string shown = alwaysQuoted || !printableAscii(head)
                            ? formatText(platform::text::fromUtf8(head))
                            : std::string(head);
    if (cut) shown += "... (" + std::to_string(token.size()) + " bytes)";
    return shown;
}

// A name is never shortened here. An empty one comes out as a pair of quotes, so it can still be
// seen in a message.
std::string shownName(std::string_view name) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    const bool oneLine = name.find_first_of("\t\r\n") == std::string_view::npos;
    if (!name.empty() && oneLine && isPlainText(bytes)) return std::string(name);
    return formatText(platform::text::fromUtf8(name));
}

// The length counts both quotes, and text may follow the closing one. A backslash skips the byte
// after it, so "a\"b" has length 6. Without an opening or closing quote the result is npos.
std::size_t quotedTextLength(std::string_view line) {
    if (line.empty() || line.front() != '"') return std::string_view::npos;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Prefixes are matched in lower case only, and each one cut off is four characters long, hence
// substr(4). The bool forms must match the whole token. bad does not return, so no value is needed
// at the end.
Variant parseLiteral(std::string_view token) {
    if (startsWith(token, "\"")) return Variant(parseText(token));
    if (startsWith(token, "hex:")) {
        platform::ByteArray bytes;
        if (!platform::text::fromHex(token.substr(4), bytes)) {
            bad(token, "needs an even number of hexadecimal digits");
        }
        return Variant(std::move(bytes));
    }
    if (startsWith(token, "i16:"))
        return Variant(parseInteger<std::int16_t>(token, token.substr(4)));
    if (startsWith(token, "i32:"))
        return Variant(parseInteger<std::int32_t>(token, token.substr(4)));
    if (startsWith(token, "f64:")) return Variant(parseDouble(token, token.substr(4)));
    if (token == "bool:true") return Variant(true);
    if (token == "bool:false") return Variant(false);
    if (token == "empty") bad(token, "empty is only printed, never read");
    bad(token, "unknown form");
}

std::string formatText(std::u16string_view text) {
    std::string out = "\"";
    for (const char16_t c : text) {
        if (const auto name = escapeName(c)) {
            out.push_back('\\');
            out.push_back(*name);
        } else if (c >= 0x20 && c <= 0x7E) {
            out.push_back(static_cast<char>(c));
        } else if (c <= 0xFF) {
            appendEscape(out, 'x', c, 2);
        } else {
            appendEscape(out, 'u', c, 4);
        }
    }
    out.push_back('"');
    return out;
}

std::string formatLiteral(const Variant& value) {
    switch (value.type()) {
        case Variant::Type::Empty:
            return "empty";
        case Variant::Type::Missing:
            return "-";
        case Variant::Type::Bool:
            return value.toBool() ? "bool:true" : "bool:false";
        // The two integer widths keep separate prefixes, so a value read back has the type it was
        // printed with.
        case Variant::Type::I16:
            return "i16:" + std::to_string(value.toI16());
        case Variant::Type::I32:
            return "i32:" + std::to_string(value.toI32());
        case Variant::Type::F64:
            return "f64:" + formatDouble(value.toF64());
        case Variant::Type::Text:
            return formatText(value.toText());
        case Variant::Type::Bytes:
            return "hex:" + platform::text::toHex(value.toBytes());
        case Variant::Type::Object: {
            const auto object = value.toObject();
            return object ? "object:" + object->classInfo().progId() : "object:Nothing";
        }
        case Variant::Type::Variant:
        case Variant::Type::Enum:
        case Variant::Type::Void:
            break;  // kinds of declarations, which no value holds
    }
    return "empty";
}

// The description is quoted and escaped, so line breaks in it cannot split the message over
// several lines.
std::string formatError(const platform::Error& error) {
    return "error " + std::to_string(error.number()) + " " + formatText(error.description());
}

}  // namespace tools
