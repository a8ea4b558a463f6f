#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Splits a fuzzer's bytes into the pieces a target needs, and the check that ends a run loudly.
namespace fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // A piece whose length is given by the next byte (0..255), cut to what is left.
    std::vector<std::uint8_t> shortPiece() { return piece(byte()); }
    std::vector<std::uint8_t> piece(std::size_t n) {
        n = std::min(n, size_ - pos_);
        std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    std::vector<std::uint8_t> rest() { return piece(size_ - pos_); }
    // Bytes as text, one character per byte (the code page keeps every byte value).
    static std::u16string text(const std::vector<std::uint8_t>& b) {
        return std::u16string(b.begin(), b.end());
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

[[noreturn]] inline void violated(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}
#define FUZZ_CHECK(cond) \
    do {                 \
        if (!(cond)) ::fuzz::violated(#cond); \
    } while (0)

}  // namespace fuzz
