#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/CodePage.h"

namespace ravelin {

// The text-building buffer: pieces go in as ANSI bytes, the whole comes out as a text. Its room
// starts at 1,024 bytes and grows in whole steps of 1,024 when a piece would not fit; once the
// text is long it takes half as many steps again as it has, so building stays linear.
class TextBuilder {
public:
    static constexpr std::size_t kStep = 1024;

    TextBuilder() { clear(); }

    void append(std::u16string_view piece) {
        const std::size_t used = bytes_.size();
        makeRoom(piece.size());
        bytes_.resize(used + piece.size());
        platform::text::toAnsi(piece, bytes_.data() + used);
    }
    void appendAnsi(std::uint8_t code) {
        makeRoom(1);
        bytes_.push_back(code);
    }

    std::size_t size() const { return bytes_.size(); }
    std::u16string text() const { return platform::text::fromAnsi(bytes_.data(), bytes_.size()); }

    void clear() {
        bytes_.clear();
        bytes_.shrink_to_fit();
        bytes_.reserve(kStep);
    }

private:
    void makeRoom(std::size_t more) {
        const std::size_t needed = bytes_.size() + more;
        if (needed <= bytes_.capacity()) return;
        const std::size_t room =
            std::max(needed, bytes_.capacity() + std::max(kStep, bytes_.capacity() / 2));
        bytes_.reserve((room + kStep - 1) / kStep * kStep);
    }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace ravelin
