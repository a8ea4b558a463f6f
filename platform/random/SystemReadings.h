#pragma once

#include <array>
#include <cstdint>

// Volatile readings of the system, gathered as entropy by the random generator. Nothing depends
// on their particular values, only on their being unpredictable from one reading to the next.
namespace platform::random {

struct PointerPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Milliseconds of the monotonic clock, cut to 32 bits and read as signed, as a 32-bit tick
// counter since system start would be.
std::int32_t tickCount();

// What one draw reads besides the clock: two places of a pointer, the geometry of a thousand
// windows and a unique identifier. Asked of a desktop, the pointer and the windows would cost a
// round trip to the display server each (tens of microseconds), and they change little between
// two draws; all of it comes instead from the kernel's random source, in one request, which is
// both cheaper and unpredictable. The values keep the shapes of what they stand for.
struct DrawReadings {
    PointerPosition pointer;                    // on a screen of up to 8192 pixels a side
    PointerPosition pointerAgain;               // read after the windows
    std::int32_t titleLengths = 0;              // a thousand title lengths of 0..255, summed
    std::int32_t cornerSum = 0;                 // a thousand rectangles' four coordinates, summed
    std::array<std::uint8_t, 16> identifier{};  // a random version-4 unique identifier
};

// False, with the readings left as they were, when the source cannot answer.
bool readForDraw(DrawReadings& readings);

}  // namespace platform::random
