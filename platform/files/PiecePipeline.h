#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::files {

// A file moved through in pieces, in order: a reader thread fills each piece, the caller works
// on it, a writer thread drains it. Reading, computing and writing overlap, and a fixed pool of
// pieces bounds the memory whatever the file's size. The caller may hold several pieces at once
// (up to the pool less two) to work on them side by side; it hands them on in the order it took
// them.
class PiecePipeline {
public:
    struct Piece {
        std::size_t index = 0;
        std::uint8_t* data = nullptr;
        std::size_t capacity = 0;
        // What the drain is to write: size bytes from data + from, at offset of the output.
        std::size_t from = 0;
        std::size_t size = 0;
        std::uint64_t offset = 0;
    };
    // Fill runs on the reader thread, drain on the writer thread; what either throws comes back
    // on the caller's thread: a fill's from next(), a drain's from finish(). After a failed drain
    // the later pieces are not drained.
    using Fill = std::function<void(Piece&)>;
    using Drain = std::function<void(const Piece&)>;

    PiecePipeline(std::size_t count, std::size_t capacity, std::size_t pool, Fill fill,
                  Drain drain);
    PiecePipeline(const PiecePipeline&) = delete;
    PiecePipeline& operator=(const PiecePipeline&) = delete;
    // Stops both threads; what was not drained yet is dropped.
    ~PiecePipeline();

    std::size_t count() const { return count_; }
    // The next piece in order, once filled.
    Piece& next();
    // To the writer.
    void pass(Piece& piece);
    // Waits for every piece passed to be drained.
    void finish();

private:
    void read();
    void write();

    const std::size_t count_;
    const Fill fill_;
    const Drain drain_;
    std::unique_ptr<std::uint8_t[]> memory_;
    std::vector<Piece> pieces_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Piece*> free_;
    std::deque<Piece*> filled_;
    std::deque<Piece*> passed_;
    std::size_t draining_ = 0;
    std::exception_ptr fillError_;
    std::exception_ptr drainError_;
    bool stopping_ = false;
    std::thread reader_;
    std::thread writer_;
};

}  // namespace platform::files
