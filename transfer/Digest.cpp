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
#include "transfer/Transfer.h"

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
// What the digest reads at a time: small enough that the bytes are still in the processor's
// caches when they are hashed.
constexpr std::size_t kReadPiece = 128u << 10;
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

// A large file's digest on two threads: one reads what the owner declared final into a ring of
// blocks, the other hashes them in order. One SHA-256 stream hashes about as fast as a loopback
// transfer goes, so the hashing thread does nothing else: a read back from the page cache costs
// a quarter of the hashing, and on the same thread it would hold the transfer to a slower pace.
// The threads meet once a block (a lock on an uncontended mutex); the owner meets them only when
// it runs a piece ahead of a reader that waits, or too far ahead of the hashing.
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
        extent_.store(length);
        if (length >= wakeAt_.load()) {
            const std::lock_guard lock(mutex_);
            readable_.notify_one();
        }
        if (length - hashed_.load() <= kMostBehind) return;
        std::unique_lock lock(mutex_);
        ownerWaits_.store(true);
        caughtUp_.wait(lock,
                       [&] { return readerDone_ || length - hashed_.load() <= kMostBehind / 2; });
        ownerWaits_.store(false);
    }

    // Waits until every declared byte is hashed, or the reading failed: 0, or the read's error.
    int finish() {
        {
            const std::lock_guard lock(mutex_);
            finishing_ = true;
        }
        readable_.notify_one();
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
        int error = 0;
        for (;;) {
            const std::uint64_t end = awaitBytesAfter(at);
            Block* block = end > at ? awaitFreeBlock() : nullptr;
            if (block == nullptr) break;
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kReadPiece));
            block->length = readAt(fd_, block->bytes.data(), want, at, error);
            if (error != 0) break;
            at += block->length;
            {
                const std::lock_guard lock(mutex_);
                ++filled_;
            }
            blockFilled_.notify_one();
        }
        const std::lock_guard lock(mutex_);
        error_ = error;
        readerDone_ = true;
        blockFilled_.notify_one();
        caughtUp_.notify_one();
    }

    // The owner's extent once it is beyond at: at once when it is, else once it is a piece
    // beyond or the owner finishes. at when no more is to come.
    std::uint64_t awaitBytesAfter(std::uint64_t at) {
        const std::uint64_t end = extent_.load();
        if (end > at) return end;
        std::unique_lock lock(mutex_);
        wakeAt_.store(at + kPiece);
        readable_.wait(lock,
                       [&] { return stopping_ || finishing_ || extent_.load() >= wakeAt_.load(); });
        wakeAt_.store(std::numeric_limits<std::uint64_t>::max());
        return stopping_ ? at : extent_.load();
    }

    Block* awaitFreeBlock() {
        std::unique_lock lock(mutex_);
        blockEmptied_.wait(lock, [&] { return stopping_ || filled_ - emptied_ < kBlocksAhead; });
        return stopping_ ? nullptr : &blocks_[filled_ % kBlocksAhead];
    }

    void hash() {
        std::uint64_t hashed = 0;
        for (;;) {
            const Block* block = nullptr;
            {
                std::unique_lock lock(mutex_);
                blockFilled_.wait(lock,
                                  [&] { return stopping_ || filled_ > emptied_ || readerDone_; });
                if (stopping_ || filled_ == emptied_) return;
                block = &blocks_[emptied_ % kBlocksAhead];
            }
            EVP_DigestUpdate(context_, block->bytes.data(), block->length);
            hashed += block->length;
            {
                const std::lock_guard lock(mutex_);
                ++emptied_;
            }
            blockEmptied_.notify_one();
            hashed_.store(hashed);
            if (ownerWaits_.load()) {
                const std::lock_guard lock(mutex_);
                caughtUp_.notify_one();
            }
        }
    }

    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        readable_.notify_one();
        blockFilled_.notify_one();
        blockEmptied_.notify_one();
        join();
    }

    void join() {
        if (reader_.joinable()) reader_.join();
        if (hasher_.joinable()) hasher_.join();
    }

    const int fd_;
    EVP_MD_CTX* const context_;  // the hashing thread's until it ends
    std::array<Block, kBlocksAhead> blocks_;

    // What the owner declared final, the extent at which the waiting reader wants to be woken
    // (UINT64_MAX while it reads), what is hashed, and whether the owner waits for it.
    std::atomic<std::uint64_t> extent_{0};
    std::atomic<std::uint64_t> wakeAt_{0};
    std::atomic<std::uint64_t> hashed_{0};
    std::atomic<bool> ownerWaits_{false};

    std::mutex mutex_;
    std::condition_variable readable_, blockFilled_, blockEmptied_, caughtUp_;
    // Under the mutex: blocks filled and emptied so far (block i is blocks_[i % kBlocksAhead]),
    // the reader's end and its error, and what the owner asked.
    std::uint64_t filled_ = 0;
    std::uint64_t emptied_ = 0;
    bool readerDone_ = false;
    int error_ = 0;
    bool finishing_ = false;
    bool stopping_ = false;

    std::thread reader_;
    std::thread hasher_;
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

FileDigest::FileDigest(int fd, std::uint64_t expected, std::u16string name)
    : name_(std::move(name)), hash_(std::make_unique<Hash>()) {
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) throw platform::Error::fromErrno(errno, name_);
    if (expected >= kThreadFrom && platform::threads::threadCount() > 1) {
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
    if (pipeline_) return pipeline_->extend(length);
    digestUpTo(length);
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

Sha256Digest FileDigest::finish() {
    if (pipeline_) error_ = pipeline_->finish();
    if (error_ > 0) throw platform::Error::fromErrno(error_, name_);
    if (error_ < 0)
        throw platform::Error(platform::kObjectErrorBase,
                              u"The file became shorter while its digest was taken: " + name_,
                              std::u16string(kErrorSource));
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash_->context, digest.data(), &length);
    return digest;
}

}  // namespace skiffline
