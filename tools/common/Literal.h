#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/component/Error.h"
#include "platform/component/Variant.h"

// The literals of the scripting host, read and printed alike: "text", hex:..., i16:N, i32:N,
// f64:X, bool:true|false, and (printed only) empty. Other programs parse what the commands print
// (the host's results, skiffline's event lines), so the printed forms are canonical: one
// spelling per value.
namespace tools {

class LiteralError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One literal token, quotes included for a text. Throws LiteralError.
platform::Variant parseLiteral(std::string_view token);

// The length of the quoted text that starts `line` (both quotes included), or npos when its
// closing quote is missing. An escaped quote does not close it.
std::size_t quotedTextLength(std::string_view line);

std::string formatLiteral(const platform::Variant& value);
// A token of the input as a message shows it: as it stands when it is printable ASCII, else (or
// always, when `alwaysQuoted`) as an escaped text, so that a message never carries control
// characters to a terminal; a token of more than 80 bytes is cut, with its length, so that a
// malformed huge line is never echoed whole.
std::string shownToken(std::string_view token, bool alwaysQuoted = false);
// A path or a name as messages show it: whole, as it stands when it is plain text on one line,
// else as an escaped text, so that a name never carries control characters to a terminal.
std::string shownName(std::string_view name);
std::string formatText(std::u16string_view text);

// `error NUMBER "DESCRIPTION"`, the number in signed decimal.
std::string formatError(const platform::Error& error);

}  // namespace tools
