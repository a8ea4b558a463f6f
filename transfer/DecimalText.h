#pragma once

#include <cstdint>
#include <string>

// Numbers as the library's texts show them: counts in decimal, and byte counts for people with
// the decimal mark of the user's locale.
namespace skiffline {

// A count in decimal.
std::u16string decimalText(std::uint64_t n);
void appendDecimal(std::u16string& text, std::uint64_t n);

// The decimal mark of the user's locale, as FormatBytes shows it.
char16_t decimalMark();

// FormatBytes's text of n with the given decimal mark, appended.
void appendByteCount(std::u16string& text, std::int64_t n, char16_t mark);

}  // namespace skiffline
