#include "tools/common/PlainText.h"

namespace tools {
namespace {

bool isControl(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F);
}

// The length of the UTF-8 sequence that starts with `lead`, 0 when no sequence starts so.
std::size_t sequenceLength(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

bool isPlainText(std::span<const std::uint8_t> data) {
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < data.size();) {
        const std::size_t length = sequenceLength(data[i]);
        if (length == 0 || i + length > data.size()) return false;
        char32_t c = length == 1 ? data[i] : data[i] & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (data[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
        if (c < kSmallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        if (isControl(c)) return false;
        i += length;
    }
    return true;
}

}  // namespace tools
