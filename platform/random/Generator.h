#pragma once

#include <cstdint>

namespace platform::random {

// The reseedable generator behind the library's random draws: a 24-bit linear congruential
// generator that is re-seeded from a number or from the clock and yields single-precision values
// in [0, 1). One per thread, as module-level data is.
class Generator {
public:
    void seed(double value);
    void seedFromClock();
    float next();

private:
    std::uint32_t state_ = 0x50000;
};

Generator& threadGenerator();

}  // namespace platform::random
