#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Volatile readings of the system, gathered as entropy by the random generator. Nothing depends
// on their particular values, only on their changing from one reading to the next.
namespace platform::random {

struct PointerPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The pointer on the local display, asked of the display server over a connection of this
// thread's own (no GUI library is linked). False, with position left as it was, when there is
// no local display to ask.
bool readPointerPosition(PointerPosition& position);

// Milliseconds of the monotonic clock, cut to 32 bits and read as signed, as a 32-bit tick
// counter since system start would be.
std::int32_t tickCount();

// Counters of the process and the system, taken once; the readings drawn from it mix in the
// cycle counter, which moves on between any two of them.
class CounterSnapshot {
public:
    struct Reading {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        std::int32_t count = 0;
    };

    static CounterSnapshot take();

    // The k-th of a run of readings, shaped as a window's rectangle and title length.
    Reading reading(std::size_t k) const;

private:
    static constexpr std::size_t kMaxValues = 96;
    std::array<std::uint32_t, kMaxValues> values_{};
    std::size_t size_ = 0;

    void add(std::uint64_t value);
};

// A random version-4 unique identifier from the entropy source; false when none could be made.
bool createUniqueIdentifier(std::array<std::uint8_t, 16>& identifier);

}  // namespace platform::random
