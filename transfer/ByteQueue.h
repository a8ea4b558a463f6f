#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace skiffline {

// The bytes that arrived and are not yet taken as messages. Reads go straight into its free end,
// and taking a message only moves the read position, so a chunk is never copied on its way from
// the socket to the file.
class ByteQueue {
public:
    // Room for n more bytes at the end; what was taken before is dropped to make it.
    std::uint8_t* prepare(std::size_t n) {
        if (begin_ > 0) {
            std::memmove(data_.get(), data_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (capacity_ - end_ < n) {
            std::size_t capacity = capacity_ ? capacity_ : 4096;
            while (capacity - end_ < n) capacity *= 2;
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            if (end_) std::memcpy(grown.get(), data_.get(), end_);
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        return data_.get() + end_;
    }
    void commit(std::size_t n) { end_ += n; }
    void append(const std::uint8_t* data, std::size_t n) {
        if (n == 0) return;  // an empty piece may come without any storage behind it
        std::memcpy(prepare(n), data, n);
        commit(n);
    }

    std::size_t size() const { return end_ - begin_; }
    std::span<const std::uint8_t> bytes() const { return {data_.get() + begin_, size()}; }
    // Takes n bytes from the front; they stay readable until the next prepare().
    std::span<const std::uint8_t> take(std::size_t n) {
        const std::span<const std::uint8_t> taken(data_.get() + begin_, n);
        begin_ += n;
        return taken;
    }
    void clear() { begin_ = end_ = 0; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace skiffline
