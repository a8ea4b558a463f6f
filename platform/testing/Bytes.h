#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/component/Variant.h"
#include "platform/text/Hex.h"

namespace platform::testing {

// The bytes that hexadecimal digits stand for, as tests write their expected values; digits
// that are not hexadecimal fail the test.
inline ByteArray hex(std::string_view digits) {
    ByteArray out;
    if (!platform::text::fromHex(digits, out)) ADD_FAILURE() << "not hexadecimal: " << digits;
    return out;
}

// A fixed, varied payload: every byte value turns up, and no short period repeats.
inline ByteArray patternBytes(std::size_t size, std::uint8_t seed = 1) {
    ByteArray b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
    }
    return b;
}

}  // namespace platform::testing
