#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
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

// Bytes drawn from a generator the test seeded and goes on drawing from: the same seed gives the
// same bytes on every machine.
template <std::uniform_random_bit_generator Engine>
ByteArray randomBytes(std::size_t size, Engine& engine) {
    ByteArray b(size);
    for (auto& v : b) v = static_cast<std::uint8_t>(engine());
    return b;
}

// Bytes of one seed, eight to a draw.
inline ByteArray randomBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    ByteArray b(size);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t r = random();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) {
            b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
        }
    }
    return b;
}

}  // namespace platform::testing
