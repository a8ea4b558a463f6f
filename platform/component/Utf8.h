#pragma once

#include <string>
#include <string_view>

#include "platform/component/Export.h"

// Texts of the published surface (keys, file names, descriptions, sources) are UTF-16; hosts
// speak UTF-8 at their edge. These are the conversions the suite's own hosts use.
namespace platform {

// Ill-formed input becomes U+FFFD rather than failing, since both directions meet outside data.
PLATFORM_EXPORT std::u16string utf16(std::string_view utf8);
// The text in UTF-8; a lone surrogate becomes U+FFFD.
PLATFORM_EXPORT std::string utf8(std::u16string_view text);

// True when every character has a byte of its own in the code page that the classes convert
// keys and texts through (Windows-1252); any other character becomes "?" on the way, so two keys
// that differ only there would encrypt alike.
PLATFORM_EXPORT bool fitsCodePage(std::u16string_view text);

// The one check of a key that every surface taking one makes (the command, host scripts, the
// C++ helper, the Python module): a key with a character outside the code page is refused with
// error 5 (Invalid procedure call or argument), `source` as its source, instead of reaching a
// class that would make "?" of it, so that "\u4E2D\u6587", "\u65E5\u672C" and "??" would be
// one key. The classes themselves keep converting what a late-bound caller gives them.
PLATFORM_EXPORT void checkKeyFitsCodePage(std::u16string_view key, std::u16string_view source);

}  // namespace platform
