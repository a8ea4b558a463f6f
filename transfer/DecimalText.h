#pragma once

#include <cstdint>
#include <string>

// Numbers as the library's texts show them.
namespace skiffline {

// A count in decimal.
std::u16string decimalText(std::uint64_t n);

// The decimal mark of the user's locale, as FormatBytes shows it.
char16_t decimalMark();

}  // namespace skiffline
