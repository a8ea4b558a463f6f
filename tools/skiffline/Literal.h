#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skiffline::cli {

// The literal forms other programs parse (the host scripts' forms): "..." with \\ \" \t \r \n,
// \xHH for the rest of U+0000-U+00FF outside 0x20-0x7E, \uHHHH above.
std::string textLiteral(std::u16string_view text);
std::string i32Literal(std::int32_t value);

// For messages to people: UTF-8 with control characters shown as \xHH.
std::string printable(std::u16string_view text);

}  // namespace skiffline::cli
