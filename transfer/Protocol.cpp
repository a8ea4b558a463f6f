#include "transfer/Protocol.h"

#include <charconv>

#include "platform/text/CodePage.h"
#include "transfer/Transfer.h"

namespace skiffline::protocol {
namespace {

void appendDecimal(Bytes& out, std::uint64_t v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.insert(out.end(), digits, end);
}

}  // namespace

std::array<std::uint8_t, kCodeMessageSize> codeMessage(const Code& code) {
    return {static_cast<std::uint8_t>(code[0]), static_cast<std::uint8_t>(code[1]),
            static_cast<std::uint8_t>(code[2]), kSeparator};
}

Bytes announcement(std::u16string_view name, std::uint64_t size, std::uint32_t chunkLength) {
    Bytes out;
    const auto head = codeMessage(kGreetingOrAnnouncement);
    out.assign(head.begin(), head.end());
    const auto nameBytes = platform::text::toAnsi(name);
    out.insert(out.end(), nameBytes.begin(), nameBytes.end());
    out.push_back(kSeparator);
    appendDecimal(out, size);
    out.push_back(kSeparator);
    appendDecimal(out, chunkLength);
    out.push_back(kSeparator);
    return out;
}

std::optional<Code> codeOf(std::span<const std::uint8_t, kCodeMessageSize> message) {
    if (message[3] != kSeparator) return std::nullopt;
    Code code{};
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (message[i] < '0' || message[i] > '9') return std::nullopt;
        code[i] = static_cast<char>(message[i]);
    }
    return code;
}

platform::Error protocolFailure(std::u16string description) {
    return platform::Error(platform::kObjectErrorBase, std::move(description),
                           std::u16string(kErrorSource));
}

std::optional<std::uint64_t> parseCount(std::string_view digits) {
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

}  // namespace skiffline::protocol
