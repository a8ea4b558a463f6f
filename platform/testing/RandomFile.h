#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

// A file of seeded random bytes, made quickly and without holding it in memory, for the tests and
// benchmarks that move large files. Header-only, so that the benchmarks take it without the test
// framework.
namespace platform::testing {

// The same seed gives the same bytes on every machine (splitmix64, eight bytes a draw).
inline void writeRandomFile(const std::filesystem::path& path, std::uint64_t size,
                            std::uint64_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(8192);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (std::uint64_t left = size; left > 0;) {
        for (auto& w : block) {
            std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            w = z ^ (z >> 31);
        }
        const std::uint64_t n = std::min<std::uint64_t>(left, block.size() * sizeof block[0]);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

}  // namespace platform::testing
