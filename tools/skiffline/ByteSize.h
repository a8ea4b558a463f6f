#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace skiffline::cli {

// A size as people write one on a command line (--max-size): a decimal number, a fraction
// allowed, and a unit. K, M, G, T and KiB, MiB, GiB, TiB count in powers of 1024; KB, MB, GB, TB
// in powers of 1000; B or no unit is bytes; letters in either case ("500M", "1.5GiB", "20kb").
// The bytes, rounded down, or nothing when the text is no such size or exceeds 2^63 - 1 bytes.
std::optional<std::uint64_t> parseByteSize(std::string_view text);

}  // namespace skiffline::cli
