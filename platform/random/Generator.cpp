/*
 * Steps a 24-bit state and scales it into [0, 1). Seeding replaces only the upper 16 bits, so the
 * low byte left by earlier draws still shapes what follows.
 */
#include "platform/random/Generator.h"

#include <bit>
#include <chrono>

namespace platform::random {
namespace {
constexpr std::uint32_t kMultiplier = 0x43FD43FD;
constexpr std::uint32_t kIncrement = 0xC39EC3;
constexpr std::uint32_t kMask = 0xFFFFFF;
}  // namespace

void Generator::seed(double value) {
    // Folds all 64 bits of the double into the middle 16 bits of the state, keeping the low byte.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto folded = static_cast<std::uint32_t>(bits >> 32) ^ static_cast<std::uint32_t>(bits);
    // For 1.0, folded is 0x3FF00000 and mixed 0x3FF0; from the initial state 0x50000 this gives
    // 0x3FF000.
    const std::uint32_t mixed = (folded & 0xFFFF) ^ (folded >> 16);
    state_ = ((mixed << 8) | (state_ & 0xFF)) & kMask;
}

void Generator::seedFromClock() {
    using namespace std::chrono;
    const auto secondsSinceEpoch = duration<double>(system_clock::now().time_since_epoch()).count();
    seed(secondsSinceEpoch);
}

float Generator::next() {
    // Wrapping at 32 bits leaves the low 24 bits correct. They fit a float exactly, so the largest
    // result is 16777215/16777216, below 1.
    state_ = (state_ * kMultiplier + kIncrement) & kMask;
    return static_cast<float>(state_) / 16777216.0f;
}

Generator& threadGenerator() {
    thread_local Generator generator;
    return generator;
}

}  // namespace platform::random
