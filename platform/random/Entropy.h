#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::random {

// The operating system's entropy source, for data that only needs unpredictable bytes.
void fillRandom(void* data, std::size_t size);
// A value in 0..2147483647.
std::uint32_t randomWord31();

}  // namespace platform::random
