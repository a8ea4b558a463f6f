/*
 * Turns the monotonic clock and one request to the system's random source into the readings a
 * random draw consumes. readForDraw() fetches raw words into a local block, then cuts each to the
 * range of the reading it stands for; tickCount() works independently of it.
 */
#include "platform/random/SystemReadings.h"

#include <time.h>

#include <cstring>
#include <exception>

#include "platform/random/Entropy.h"

namespace platform::random {
namespace {

constexpr std::uint32_t kScreenSide = 8192;
constexpr std::uint32_t kWindows = 1000;
constexpr std::uint32_t kLongestTitle = 255;

// The raw words of one draw's readings, as the kernel hands them over.
struct RawReadings {
    std::uint32_t pointer;
    std::uint32_t pointerAgain;
    std::uint32_t titleLengths;
    std::uint32_t cornerSum;
    std::array<std::uint8_t, 16> identifier;
};

// Takes x from the low half and y from the high half: 0x00032005 gives x = 5, y = 3.
PointerPosition pointerOf(std::uint32_t word) {
    return {static_cast<std::int32_t>(word % kScreenSide),
            static_cast<std::int32_t>((word >> 16) % kScreenSide)};
}

}  // namespace

std::int32_t tickCount() {
    timespec t{};
    if (::clock_gettime(CLOCK_MONOTONIC, &t) != 0) return 0;
    const auto milliseconds = static_cast<std::uint64_t>(t.tv_sec) * 1000u +
                              static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
    // Turns negative after 2^31 milliseconds, about 24.9 days.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(milliseconds));
}

bool readForDraw(DrawReadings& readings) {
    // Filled apart from the result, so a failure leaves the caller's readings untouched.
    RawReadings raw;
    try {
        fillRandom(&raw, sizeof raw);
    } catch (const std::exception&) {
        return false;
    }
    readings.pointer = pointerOf(raw.pointer);
    readings.pointerAgain = pointerOf(raw.pointerAgain);
    // The + 1 makes the largest sum, 255000, reachable.
    readings.titleLengths =
        static_cast<std::int32_t>(raw.titleLengths % (kWindows * kLongestTitle + 1));
    // Each rectangle's corners lie on the screen.
    readings.cornerSum =
        static_cast<std::int32_t>(raw.cornerSum % (4 * kWindows * (kScreenSide - 1) + 1));
    readings.identifier = raw.identifier;
    // Version 4 in the high nibble of the third field (stored little-endian), variant 10xx.
    readings.identifier[7] = static_cast<std::uint8_t>((readings.identifier[7] & 0x0F) | 0x40);
    readings.identifier[8] = static_cast<std::uint8_t>((readings.identifier[8] & 0x3F) | 0x80);
    return true;
}

}  // namespace platform::random
