#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/CodePage.h"

// Splits a fuzzer's bytes into the pieces a target needs, and the check that ends a run loudly.
namespace fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    std::uint32_t dword() { return word() | std::uint32_t{word()} << 16; }
    // A piece whose length is given by the next byte (0..255), cut to what is left.
    std::vector<std::uint8_t> shortPiece() { return piece(byte()); }
    std::vector<std::uint8_t> piece(std::size_t n) {
        n = std::min(n, size_ - pos_);
        std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    std::vector<std::uint8_t> rest() { return piece(size_ - pos_); }

    // Bytes as text, one character per byte through the code page, so every byte value arrives
    // as the byte it is.
    static std::u16string text(const std::vector<std::uint8_t>& b) {
        return platform::text::fromAnsi(b);
    }
    // Bytes as text of any UTF-16 code units, two bytes each (characters outside the code page
    // included).
    static std::u16string wideText(const std::vector<std::uint8_t>& b) {
        std::u16string out;
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
            out.push_back(static_cast<char16_t>(b[i] | b[i + 1] << 8));
        }
        return out;
    }
    // A key of any length and content: mostly short, now and then repeated far past the lengths
    // where the classes cut or refuse keys (DS2 refuses more than 32768 bytes).
    std::u16string key() {
        const std::uint8_t shape = byte();
        std::u16string unit = (shape & 1) ? wideText(shortPiece()) : text(shortPiece());
        std::size_t repeat = 1;
        if ((shape & 0x3E) == 0x3E && !unit.empty()) repeat = 1 + word() % (40000 / unit.size());
        std::u16string out;
        out.reserve(unit.size() * repeat);
        for (std::size_t i = 0; i < repeat; ++i) out += unit;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

[[noreturn]] inline void violated(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
    std::abort();
}
#define FUZZ_CHECK(cond)                                          \
    do {                                                          \
        if (!(cond)) ::fuzz::violated(#cond, __FILE__, __LINE__); \
    } while (0)

// What a generic target works on: fixed at build time in a fuzzing program, named by the
// environment in the one replay program that serves every class of a target family.
inline const char* progId() {
#ifdef FUZZ_PROGID
    return FUZZ_PROGID;
#else
    const char* id = std::getenv("FUZZ_PROGID");
    if (!id || !*id) violated("FUZZ_PROGID names no class", __FILE__, __LINE__);
    return id;
#endif
}

inline bool hexForm() {
#ifdef FUZZ_HEX
    return FUZZ_HEX;
#else
    const char* v = std::getenv("FUZZ_HEX");
    return v && *v == '1';
#endif
}

}  // namespace fuzz
