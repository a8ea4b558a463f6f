#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/CodePage.h"

namespace ravelin {

// The text-building buffer of the classes that assemble their output text piece by piece: bytes
// appended one character each through the ANSI code page, handed back as text. (It grows
// geometrically rather than by fixed steps, so long texts cost linear time.)
class TextBuilder {
public:
    TextBuilder() { bytes_.reserve(1024); }

    void append(std::uint8_t byte) { bytes_.push_back(byte); }
    void append(const std::uint8_t* data, std::size_t size) {
        bytes_.insert(bytes_.end(), data, data + size);
    }
    void append(std::string_view ascii) { bytes_.insert(bytes_.end(), ascii.begin(), ascii.end()); }
    void clear() { bytes_.clear(); }
    std::size_t size() const { return bytes_.size(); }

    std::u16string text() const { return platform::text::fromAnsi(bytes_.data(), bytes_.size()); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace ravelin
