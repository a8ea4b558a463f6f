#include "transfer/Digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/component/Error.h"
#include "platform/text/Hex.h"
#include "platform/threads/Workers.h"
#include "transfer/ErrorReporting.h"

namespace skiffline {
namespace {

// Below this a file is digested on the owner's thread: the threads would cost more to start than
// the hashing they take over.
constexpr std::uint64_t kThreadFrom = 1u << 20;
// How far the owner runs ahead of the reader before it wakes it: large enough that a wake is rare
// beside the chunks, small enough that finish waits little.
constexpr std::uint64_t kPiece = 1u << 20;
// How far the owner may run ahead of the hashing before extend waits for it: a transfer faster
// than the hashing is held to its pace, so that finish never waits for more than this.
constexpr std::uint64_t kMostBehind = 64u << 20;
// What the digest reads at a time: large enough that the hashing thread meets the reader
// seldom (from 32 KiB to 256 KiB the hashing gains 5 %, and no more beyond), small enough that
// the blocks ahead stay in the processor's caches.
constexpr std::size_t kReadPiece = 256u << 10;
// The blocks read and not yet hashed, at most: enough that the hashing never waits for a read
// while the reader is ahead, few enough that they stay in the caches between the two threads.
constexpr std::size_t kBlocksAhead = 8;

// Reads from the file at offset until want bytes are in, the file ends (-1) or a read fails
// (errno). The bytes read, and the error.
std::size_t readAt(int fd, std::uint8_t* into, std::size_t want, std::uint64_t offset, int& error) {
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, into + got, want - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : -1;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// A count that one thread raises and another waits on, without a lock or a wake for each step:
// the waiter names the value it waits for, and only a raise that reaches it wakes it. The mutex
// is the pipeline's, shared by its counts, under which the reasons to stop waiting change.
class Count {
public:
    explicit Count(std::mutex& mutex) : mutex_(mutex) {}

    std::uint64_t value() const { return value_.load(); }
    void raise(std::uint64_t value) {
        value_.store(value);
        if (value >= wanted_.load()) {
            const std::lock_guard lock(mutex_);
            reached_.notify_one();
        }
    }
    // Until the count reaches wanted or stop() holds (checked under the mutex): the count.
    template <class Stop>
    std::uint64_t awaitAtLeast(std::uint64_t wanted, Stop stop) {
        std::uint64_t value = value_.load();
        if (value >= wanted) return value;
        std::unique_lock lock(mutex_);
        wanted_.store(wanted);
        reached_.wait(lock, [&] { return stop() || value_.load() >= wanted; });
        wanted_.store(kNobodyWaits);
        return value_.load();
    }
    // For a reason to stop that changed under the mutex.
    void wake() { reached_.notify_one(); }

private:
    static constexpr std::uint64_t kNobodyWaits = std::numeric_limits<std::uint64_t>::max();
    std::mutex& mutex_;
    std::atomic<std::uint64_t> value_{0};
    std::atomic<std::uint64_t> wanted_{kNobodyWaits};
    std::condition_variable reached_;
};

}  // namespace

struct FileDigest::Hash {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::vector<std::uint8_t> buffer;
    Hash() {
        if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    ~Hash() { EVP_MD_CTX_free(context); }
};

std::string hexOf(const Sha256Digest& digest) {
    std::string hex = platform::text::toHex(digest.data(), digest.size());
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
    return hex;
}

std::optional<Sha256Digest> digestOfHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    Sha256Digest digest{};
    if (hex.size() != 2 * digest.size() || !platform::text::fromHex(hex, bytes))
        return std::nullopt;
    std::copy(bytes.begin(), bytes.end(), digest.begin());
    return digest;
}

// A large file's digest on two threads: one reads what the owner declared final into a ring of
// blocks, the other hashes them in order. One SHA-256 stream hashes about as fast as a loopback
// transfer goes, so the hashing thread does nothing else: a read back from the page cache costs
// a quarter to a third of the hashing, and on the same thread it held the transfer to that pace.
// The three meet through counts: the owner's extent, the blocks filled, the blocks emptied and
// the bytes hashed. A reader that is ahead waits for half the ring, not for each block, and the
// owner wakes it only a piece at a time, so that the hashing thread spends its time hashing.
class FileDigest::Pipeline {
public:
    Pipeline(int fd, EVP_MD_CTX* context) : fd_(fd), context_(context) {
        for (auto& block : blocks_) block.bytes.resize(kReadPiece);
        reader_ = std::thread([this] { read(); });
        try {
            hasher_ = std::thread([this] { hash(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline() { stop(); }

    void extend(std::uint64_t length) {
        extent_.raise(length);
        if (length - hashed_.value() <= kMostBehind) return;
        hashed_.awaitAtLeast(length - kMostBehind / 2, [&] { return readerDone_.load(); });
    }
    // The reader waits for a whole piece before it reads on: a point short of one would
    // otherwise wait for ever.
    void extendAhead(std::uint64_t length) {
        extent_.raise(length);
        {
            const std::lock_guard lock(mutex_);
            point_ = length;
        }
        extent_.wake();
    }

    std::uint64_t hashed() const { return hashed_.value(); }
    // The reading ended before the owner finished: it failed, and no more is hashed.
    bool readerEnded() const { return readerDone_.load(); }

    // Waits until every declared byte is hashed, or the reading failed: 0, or the read's error.
    int finish() {
        stopWaiting(finishing_);
        join();
        return error_;
    }

private:
    struct Block {
        std::vector<std::uint8_t> bytes;
        std::size_t length = 0;
    };

    void read() {
        std::uint64_t at = 0;
        std::uint64_t filled = 0;
        int error = 0;
        for (;;) {
            std::uint64_t end = extent_.value();
            if (end <= at) {
                end = extent_.awaitAtLeast(
                    at + kPiece, [&] { return stopping_ || finishing_ || point_.load() > at; });
                // What the owner declared before it finished is final.
                if (end <= at) end = extent_.value();
                if (end <= at || stopping_) break;
            }
            if (filled - emptied_.value() == kBlocksAhead) {
                emptied_.awaitAtLeast(filled - kBlocksAhead / 2, [&] { return stopping_.load(); });
                if (filled - emptied_.value() == kBlocksAhead) break;  // stopping
            }
            Block& block = blocks_[filled % kBlocksAhead];
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kReadPiece));
            block.length = readAt(fd_, block.bytes.data(), want, at, error);
            if (error != 0) break;
            at += block.length;
            filled_.raise(++filled);
        }
        error_ = error;
        stopWaiting(readerDone_);
    }

    void hash() {
        std::uint64_t emptied = 0;
        std::uint64_t hashed = 0;
        for (;;) {
            if (filled_.value() == emptied && filled_.awaitAtLeast(emptied + 1, [&] {
                    return stopping_ || readerDone_;
                }) == emptied) {
                return;
            }
            if (stopping_) return;
            const Block& block = blocks_[emptied % kBlocksAhead];
            EVP_DigestUpdate(context_, block.bytes.data(), block.length);
            hashed += block.length;
            emptied_.raise(++emptied);
            hashed_.raise(hashed);
        }
    }

    // Sets a reason to stop waiting, and wakes every waiter to see it.
    void stopWaiting(std::atomic<bool>& reason) {
        {
            const std::lock_guard lock(mutex_);
            reason = true;
        }
        for (Count* count : {&extent_, &filled_, &emptied_, &hashed_}) count->wake();
    }

    void stop() {
        stopWaiting(stopping_);
        join();
    }

    void join() {
        if (reader_.joinable()) reader_.join();
        if (hasher_.joinable()) hasher_.join();
    }

    const int fd_;
    EVP_MD_CTX* const context_;               // the hashing thread's until it ends
    std::array<Block, kBlocksAhead> blocks_;  // block i is blocks_[i % kBlocksAhead]

    std::mutex mutex_;
    Count extent_{mutex_};   // bytes the owner declared final
    Count filled_{mutex_};   // blocks read
    Count emptied_{mutex_};  // blocks hashed
    Count hashed_{mutex_};   // bytes hashed
    // Set under the mutex, for the waits to see them: the owner asked for the digest or dropped
    // it, the reader ended.
    std::atomic<bool> finishing_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> readerDone_{false};
    std::atomic<std::uint64_t> point_{0};  // the last extendAhead, for the reader to read up to
    int error_ = 0;                        // the reader's, read once it ended

    std::thread reader_;
    std::thread hasher_;
};

FileDigest::FileDigest(int fd, std::uint64_t expected, std::u16string name, Owner owner)
    : name_(std::move(name)), hash_(std::make_unique<Hash>()) {
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) throw platform::Error::fromErrno(errno, name_);
    if (expected >= kThreadFrom &&
        (owner == Owner::MustNotWait || platform::threads::threadCount() > 1)) {
        try {
            pipeline_ = std::make_unique<Pipeline>(fd_, hash_->context);
            return;
        } catch (...) {
            ::close(fd_);
            throw;
        }
    }
    hash_->buffer.resize(
        static_cast<std::size_t>(std::clamp<std::uint64_t>(expected, 4096, kReadPiece)));
}

FileDigest::~FileDigest() {
    pipeline_.reset();
    ::close(fd_);
}

void FileDigest::extend(std::uint64_t length) {
    if (length <= declared_) return;
    declared_ = length;
    if (pipeline_) return pipeline_->extend(length);
    digestUpTo(length);
}

void FileDigest::extendAhead(std::uint64_t length) {
    if (length <= declared_) return;
    declared_ = length;
    if (pipeline_) return pipeline_->extendAhead(length);
    digestUpTo(length);
}

std::uint64_t FileDigest::hashed() const {
    return pipeline_ ? pipeline_->hashed() : position_;
}

std::optional<Sha256Digest> FileDigest::digestSoFar() {
    if (pipeline_ && pipeline_->hashed() < declared_) {
        if (!pipeline_->readerEnded()) return std::nullopt;
        error_ = pipeline_->finish();
    }
    throwIfFailed();
    // Every declared byte is hashed: the hashing thread waits for the owner's next extend and
    // leaves the state alone (its last update came before the count that says so).
    EVP_MD_CTX* const copy = EVP_MD_CTX_new();
    if (copy == nullptr || EVP_MD_CTX_copy_ex(copy, hash_->context) != 1) {
        EVP_MD_CTX_free(copy);
        throw std::bad_alloc();
    }
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(copy, digest.data(), &length);
    EVP_MD_CTX_free(copy);
    return digest;
}

// Reads the file from what is digested up to end, and hashes it; a failure stops the digest
// and is kept for finish.
void FileDigest::digestUpTo(std::uint64_t end) {
    auto& buffer = hash_->buffer;
    while (position_ < end && error_ == 0) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - position_, buffer.size()));
        const std::size_t got = readAt(fd_, buffer.data(), want, position_, error_);
        EVP_DigestUpdate(hash_->context, buffer.data(), got);
        position_ += got;
    }
}

void FileDigest::throwIfFailed() const {
    if (error_ > 0) throw platform::Error::fromErrno(error_, name_);
    if (error_ < 0)
        throw platform::Error(platform::kObjectErrorBase,
                              u"The file became shorter while its digest was taken: " + name_,
                              std::u16string(kErrorSource));
}

Sha256Digest FileDigest::finish() {
    if (pipeline_) error_ = pipeline_->finish();
    throwIfFailed();
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash_->context, digest.data(), &length);
    return digest;
}

}  // namespace skiffline
