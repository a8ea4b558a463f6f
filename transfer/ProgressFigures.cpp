#include "transfer/ProgressFigures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "transfer/DecimalText.h"

namespace skiffline {

std::int32_t percentOf(std::uint64_t done, std::uint64_t total) {
    return static_cast<std::int32_t>(
        std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0));
}

std::u16string progressText(std::uint64_t done, std::uint64_t total) {
    // Built in place, one text a chunk: at small packets this is a cost of the transfer's own.
    const char16_t mark = decimalMark();
    std::u16string text;
    text.reserve(32);
    appendByteCount(text, static_cast<std::int64_t>(done), mark);
    text += u" / ";
    appendByteCount(text, static_cast<std::int64_t>(total), mark);
    return text;
}

std::int32_t takeCount(std::uint64_t& counter) {
    const std::uint64_t count = std::exchange(counter, 0);
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace skiffline
