#include "transfer/Digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <vector>

#include "platform/component/Error.h"
#include "platform/text/Hex.h"
#include "platform/threads/Workers.h"
#include "transfer/ErrorReporting.h"

namespace skiffline {
namespace {

// Below this a file is digested on the owner's thread: the thread would cost more to start than
// the hashing it takes over.
constexpr std::uint64_t kThreadFrom = 1u << 20;
// How far the owner runs ahead before it wakes the thread: large enough that a wake is rare
// beside the chunks, small enough that finish waits little.
constexpr std::size_t kPiece = 1u << 20;
// How far the owner may run ahead of the thread before extend waits for it: a transfer faster
// than the hashing is held to its pace, so that finish never waits for more than this.
constexpr std::uint64_t kMostBehind = 64u << 20;
// What the digest reads at a time: small enough that the bytes are still in the processor's
// nearest caches when they are hashed.
constexpr std::size_t kReadPiece = 128u << 10;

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

FileDigest::FileDigest(int fd, std::uint64_t expected, std::u16string name)
    : name_(std::move(name)), hash_(std::make_unique<Hash>()) {
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) throw platform::Error::fromErrno(errno, name_);
    hash_->buffer.resize(
        static_cast<std::size_t>(std::clamp<std::uint64_t>(expected, 4096, kReadPiece)));
    if (expected >= kThreadFrom && platform::threads::threadCount() > 1) {
        thread_ = std::thread([this] { work(); });
    }
}

FileDigest::~FileDigest() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_.store(true);
        }
        wake_.notify_one();
        thread_.join();
    }
    ::close(fd_);
}

void FileDigest::extend(std::uint64_t length) {
    if (!thread_.joinable()) return digestUpTo(length);
    extent_.store(length);
    if (length >= wakeAt_.load()) {
        const std::lock_guard lock(mutex_);
        wake_.notify_one();
    }
    if (length - done_.load() <= kMostBehind) return;
    std::unique_lock lock(mutex_);
    ownerWaits_.store(true);
    caughtUp_.wait(lock,
                   [&] { return failed_.load() || length - done_.load() <= kMostBehind / 2; });
    ownerWaits_.store(false);
}

// Reads the file from what is digested up to end, and hashes it; a failure stops the digest
// and is kept for finish.
void FileDigest::digestUpTo(std::uint64_t end) {
    auto& buffer = hash_->buffer;
    while (position_ < end && error_ == 0) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - position_, buffer.size()));
        const ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(position_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : -1;
            return;
        }
        EVP_DigestUpdate(hash_->context, buffer.data(), static_cast<std::size_t>(n));
        position_ += static_cast<std::uint64_t>(n);
    }
}

// The thread: digests what the owner has declared final, a piece at a time, and sleeps while
// less than a piece waits, until finish asks for the rest or the digest is dropped.
void FileDigest::work() {
    while (!stopping_.load()) {
        const std::uint64_t end = extent_.load();
        if (end > position_ && error_ == 0) {
            digestUpTo(std::min<std::uint64_t>(end, position_ + kPiece));
            done_.store(position_);
            if (error_ != 0) failed_.store(true);
            if (ownerWaits_.load()) {
                const std::lock_guard lock(mutex_);
                caughtUp_.notify_one();
            }
            continue;
        }
        std::unique_lock lock(mutex_);
        if (finishing_ || error_ != 0) {
            if (extent_.load() <= position_ || error_ != 0) return;
            continue;
        }
        wakeAt_.store(position_ + kPiece);
        wake_.wait(lock, [&] {
            return stopping_.load() || finishing_ || extent_.load() >= wakeAt_.load();
        });
        wakeAt_.store(std::numeric_limits<std::uint64_t>::max());
    }
}

Sha256Digest FileDigest::finish() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            finishing_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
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
