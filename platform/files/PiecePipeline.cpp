/*
 * Runs filling, processing and draining side by side: one thread fills pieces, the caller takes
 * them with next() and hands them on with pass(), and a second thread drains them in the order
 * passed. A fixed pool of pieces circulates through free_, filled_ and passed_ under mutex_, so a
 * slow stage holds back the others and memory stays bounded. The caller ends with finish(), which
 * waits for the drains and rethrows the first drain error.
 */
#include "platform/files/PiecePipeline.h"

namespace platform::files {

PiecePipeline::PiecePipeline(std::size_t count, std::size_t capacity, std::size_t pool, Fill fill,
                             Drain drain)
    : count_(count),
      fill_(std::move(fill)),
      drain_(std::move(drain)),
      memory_(new std::uint8_t[capacity * pool]),
      pieces_(pool) {
    for (std::size_t i = 0; i < pool; ++i) {
        pieces_[i].data = memory_.get() + i * capacity;
        pieces_[i].capacity = capacity;
        free_.push_back(&pieces_[i]);
    }
    // Started last, because both threads use the pool and the queues at once.
    reader_ = std::thread([this] { read(); });
    writer_ = std::thread([this] { write(); });
}

PiecePipeline::~PiecePipeline() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
    writer_.join();
}

void PiecePipeline::read() {
    for (std::size_t index = 0; index < count_; ++index) {
        Piece* piece = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
            if (stopping_) return;
            piece = free_.back();
            free_.pop_back();
        }
        *piece = Piece{index, piece->data, piece->capacity};
        try {
            fill_(*piece);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            fillError_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            filled_.push_back(piece);
        }
        changed_.notify_all();
    }
}

void PiecePipeline::write() {
    for (;;) {
        Piece* piece = nullptr;
        bool failed = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !passed_.empty(); });
            // Pieces already passed are still taken when stopping; the thread ends once none are
            // left.
            if (passed_.empty()) return;
            piece = passed_.front();
            passed_.pop_front();
            // After a failed drain, later pieces skip drain_ but still return to free_, so the
            // reader does not wait forever.
            failed = drainError_ != nullptr;
            // Raised under the same lock as the removal, so finish() cannot miss a piece that has
            // left the queue but is still being drained.
            ++draining_;
        }
        std::exception_ptr error;
        if (!failed) {
            try {
                drain_(*piece);
            } catch (...) {
                error = std::current_exception();
            }
        }
        {
            const std::lock_guard lock(mutex_);
            if (error && !drainError_) drainError_ = error;
            --draining_;
            free_.push_back(piece);
        }
        changed_.notify_all();
    }
}

// Call it at most count_ times, since no further piece arrives after that. Pieces filled before a
// fill error are handed out first.
PiecePipeline::Piece& PiecePipeline::next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !filled_.empty() || fillError_; });
    if (filled_.empty()) std::rethrow_exception(fillError_);
    Piece* piece = filled_.front();
    filled_.pop_front();
    return *piece;
}

void PiecePipeline::pass(Piece& piece) {
    {
        const std::lock_guard lock(mutex_);
        passed_.push_back(&piece);
    }
    changed_.notify_all();
}

void PiecePipeline::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return passed_.empty() && draining_ == 0; });
    if (drainError_) std::rethrow_exception(drainError_);
}

}  // namespace platform::files
