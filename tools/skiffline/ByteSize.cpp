/*
 * Reads a size in one pass from the left: whole digits, an optional fraction, then a remainder
 * that must equal a table entry in full. The number times that entry's factor gives the bytes. A
 * step that fails yields nothing, which receiveFile turns into a usage error.
 */
#include "tools/skiffline/ByteSize.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

namespace skiffline::cli {
namespace {

struct Unit {
    std::string_view name;  // lower case
    long double bytes;
};

constexpr long double kKi = 1024.0L, kK = 1000.0L;
constexpr Unit kUnits[] = {
    {"", 1},
    {"b", 1},
    {"k", kKi},
    {"kib", kKi},
    {"kb", kK},
    {"m", kKi* kKi},
    {"mib", kKi* kKi},
    {"mb", kK* kK},
    {"g", kKi* kKi* kKi},
    {"gib", kKi* kKi* kKi},
    {"gb", kK* kK* kK},
    {"t", kKi* kKi* kKi* kKi},
    {"tib", kKi* kKi* kKi* kKi},
    {"tb", kK* kK* kK* kK},
};

}  // namespace

std::optional<std::uint64_t> parseByteSize(std::string_view text) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t at = 0;
    long double number = 0;
    while (at < text.size() && isDigit(text[at])) number = number * 10 + (text[at++] - '0');
    const std::size_t wholeDigits = at;
    std::size_t fractionDigits = 0;
    if (at < text.size() && text[at] == '.') {
        long double scale = 0.1L;
        for (++at; at < text.size() && isDigit(text[at]); ++at, ++fractionDigits) {
            number += (text[at] - '0') * scale;
            scale /= 10;
        }
        if (fractionDigits == 0) return std::nullopt;  // "5."
    }
    // Digits must come before the point: ".5k" and an empty text are refused, "0.5k" gives 512.
    if (wholeDigits == 0) return std::nullopt;
    // The remainder keeps its spaces, so "5 GB" looks up " gb" and is refused.
    std::string unit(text.substr(at));
    std::ranges::transform(unit, unit.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto found = std::ranges::find(kUnits, unit, &Unit::name);
    if (found == std::end(kUnits)) return std::nullopt;
    const long double bytes = std::floor(number * found->bytes);
    // Tested before the cast, since converting a floating value beyond the integer's range is
    // undefined.
    if (bytes > static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

}  // namespace skiffline::cli
