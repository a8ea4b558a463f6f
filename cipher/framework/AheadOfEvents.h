#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "cipher/framework/ProgressSchedule.h"

// Decryption that runs ahead of its events, on other threads, with exactly the results of the
// one-thread road. On that road every block is decrypted under the key in force after the event
// before it: a Progress handler may set Key or call any other member of the object, and the next
// block already sees the change. The handlers run on the caller's thread, so the work handed to
// other threads decrypts under a copy of the key, and each stretch of blocks between two events
// is settled on the caller's thread before its event: kept when the key it was decrypted under
// is still the live one, otherwise put back to its ciphertext and decrypted again under the live
// key. Only a handler that changes the key pays for that, with the work it made stale.
namespace ravelin::envelope {

// The live key of a pass, and the copies its work runs under. The owner of the key counts its
// changes (FramedCipher bumps a generation wherever the key may change); a key nothing changes
// during the pass has no count.
template <class Cipher>
class KeyWatch {
public:
    struct Copy {
        Cipher cipher;
        std::uint64_t generation;
    };

    KeyWatch(const Cipher& live, const std::uint64_t* generation)
        : live_(live),
          generation_(generation),
          copy_(std::make_shared<const Copy>(Copy{live, now()})) {}

    const Cipher& live() const { return live_; }
    bool isLive(const Copy& copy) const { return copy.generation == now(); }

    // The newest copy, for work about to start on any thread.
    std::shared_ptr<const Copy> copy() const {
        const std::lock_guard lock(mutex_);
        return copy_;
    }
    // On the caller's thread, after an event: a key a handler changed is copied for the work
    // that starts from now on. Only this thread writes the copy, so it reads it without the lock.
    void follow() {
        if (copy_->generation == now()) return;
        auto fresh = std::make_shared<const Copy>(Copy{live_, now()});
        const std::lock_guard lock(mutex_);
        copy_ = std::move(fresh);
    }

private:
    std::uint64_t now() const { return generation_ ? *generation_ : 0; }

    const Cipher& live_;
    const std::uint64_t* generation_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Copy> copy_;
};

// What a piece of work ahead of the events was decrypted under, and how it failed, if it did.
template <class Cipher>
struct DoneAhead {
    std::shared_ptr<const typename KeyWatch<Cipher>::Copy> key;
    std::exception_ptr failure;
};

// Settles the blocks [begin, end) of the pass (their bytes at `at`), decrypted ahead as `done`
// says, and raises their events in order. restore(first, last) puts the ciphertext of the blocks
// [first, last) back at their place and answers the ciphertext block before first, the chaining
// value to decrypt them again with. A failure of work whose key is still live is the failure of
// the pass; under a stale key it is only more stale work.
template <class Cipher, class Decrypt, class Restore>
void settle(KeyWatch<Cipher>& key, const DoneAhead<Cipher>& done, std::uint8_t* at,
            std::size_t begin, std::size_t end, ProgressSchedule& schedule, Decrypt&& decrypt,
            Restore&& restore) {
    constexpr std::size_t B = Cipher::Layout::kBlockSize;
    schedule.runStretches(begin, end, B, [&](std::size_t first, std::size_t last) {
        key.follow();
        if (key.isLive(*done.key)) {
            if (done.failure) std::rethrow_exception(done.failure);
            return;
        }
        const auto before = restore(first, last);
        decrypt(key.live(), at + (first - begin), last - first, before);
    });
    key.follow();
}

}  // namespace ravelin::envelope
