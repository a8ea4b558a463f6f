#include "tools/common/PlainText.h"

namespace tools {
namespace {

bool isControl(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F);
}

// The length of the UTF-8 sequence that starts with `lead`, 0 when no sequence starts so.
int sequenceLength(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
bool isUtf8Character(char32_t c, int length) {
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return c >= kSmallest[length] && (c < 0xD800 || c > 0xDFFF) && c <= 0x10FFFF;
}

}  // namespace

bool canBeInPlainText(std::uint8_t byte) {
    if (byte < 0x80) return !isControl(byte);
    // A continuation byte, or a lead byte that starts a sequence.
    return byte < 0xC0 || sequenceLength(byte) != 0;
}

bool PlainTextCheck::feed(std::span<const std::uint8_t> piece) {
    for (const std::uint8_t byte : piece) {
        if (!plain_) return false;
        if (pending_ > 0) {
            if ((byte & 0xC0) != 0x80) return plain_ = false;
            c_ = (c_ << 6) | (byte & 0x3F);
            if (--pending_ > 0) continue;
        } else {
            length_ = sequenceLength(byte);
            if (length_ == 0) return plain_ = false;
            c_ = length_ == 1 ? byte : byte & (0x7F >> length_);
            pending_ = length_ - 1;
            if (pending_ > 0) continue;
        }
        plain_ = isUtf8Character(c_, length_) && !isControl(c_);
    }
    return plain_;
}

bool isPlainText(std::span<const std::uint8_t> data) {
    PlainTextCheck check;
    check.feed(data);
    return check.plain();
}

}  // namespace tools
