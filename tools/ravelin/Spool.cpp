#include "tools/ravelin/Spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tools/common/UsageError.h"

namespace ravelin::cli {
namespace {

// What the command says when a stream or a temporary fails: what it was doing, where, and the
// system's reason.
[[noreturn]] void failed(const std::string& what, int systemError) {
    throw std::runtime_error(what + ": " + std::strerror(systemError));
}

std::string inTemporaryFolder(const char* what) {
    return std::string(what) + " in " + platform::files::temporaryFolder().string();
}

std::size_t readSome(int fd, std::uint8_t* to, std::size_t room, const char* what) {
    for (;;) {
        const ssize_t n = ::read(fd, to, room);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) failed(std::string("cannot read ") + what, errno);
    }
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& what) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed("cannot write " + what, n < 0 ? errno : EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

constexpr char kStandardInput[] = "standard input";
constexpr char kSpoolFile[] = "the temporary file for the input";
constexpr char kWaitingFile[] = "the temporary file for the result";

}  // namespace

Spool::Spool(std::optional<std::uint64_t> limit) {
    constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t stopAt = limit && *limit < kUnlimited ? *limit + 1 : kUnlimited;
    platform::ByteArray data(kInMemory);
    const auto readMore = [&](std::size_t from) {
        const auto room =
            static_cast<std::size_t>(std::min<std::uint64_t>(data.size() - from, stopAt - size_));
        const std::size_t n =
            room ? readSome(STDIN_FILENO, data.data() + from, room, kStandardInput) : 0;
        size_ += n;
        return n;
    };
    std::size_t used = 0;
    while (used < data.size()) {
        const std::size_t n = readMore(used);
        if (n == 0) break;
        used += n;
    }
    if (used < data.size()) {
        cutOff_ = size_ == stopAt;
        data.resize(used);
        bytes_ = std::move(data);
        return;
    }
    try {
        file_ = platform::files::anonymousFile(platform::files::temporaryFolder());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + " (for standard input)");
    }
    spill(data.data(), used);
    while (const std::size_t n = readMore(0)) spill(data.data(), n);
    cutOff_ = size_ == stopAt;
    path_ = "/proc/self/fd/" + std::to_string(file_.get());
}

void Spool::spill(const std::uint8_t* data, std::size_t size) {
    if (const int error = platform::files::writeAllAt(file_.get(), size_ - size, data, size)) {
        failed("cannot write " + inTemporaryFolder(kSpoolFile), error);
    }
}

platform::ByteArray readStandardInput(std::size_t limit) {
    platform::ByteArray data;
    std::size_t used = 0;
    for (;;) {
        data.resize(std::min(std::max<std::size_t>(used * 2, 1 << 16), limit + 1));
        const std::size_t n =
            readSome(STDIN_FILENO, data.data() + used, data.size() - used, kStandardInput);
        used += n;
        if (used > limit) {
            throw tools::UsageError("more than " + std::to_string(limit >> 20) +
                                    " MiB to show on a terminal; redirect standard output");
        }
        if (n == 0) break;
    }
    data.resize(used);
    return data;
}

FileResult::FileResult(const std::string& dest) {
    try {
        file_.emplace(dest);
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void FileResult::write(std::uint64_t offset, std::span<const std::uint8_t> piece) {
    if (failure_) return;
    try {
        file_->writeAt(offset, piece.data(), piece.size());
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void FileResult::commit() {
    if (failure_) std::rethrow_exception(failure_);
    file_->commit();
}

void OrderedResult::write(std::uint64_t offset, std::span<const std::uint8_t> piece) {
    if (stopped_ || piece.empty()) return;
    if (offset != next_) {
        if (waitingFile_.get() < 0) {
            waitingFile_ = platform::files::anonymousFile(platform::files::temporaryFolder());
        }
        if (const int error = platform::files::writeAllAt(waitingFile_.get(), offset, piece.data(),
                                                          piece.size())) {
            failed("cannot write " + inTemporaryFolder(kWaitingFile), error);
        }
        waiting_.emplace(offset, piece.size());
        return;
    }
    deliver(piece);
    deliverWaiting();
}

void OrderedResult::deliver(std::span<const std::uint8_t> bytes) {
    next_ += bytes.size();
    if (!reader_(bytes)) stopped_ = true;
}

void OrderedResult::deliverWaiting() {
    std::vector<std::uint8_t> buffer;
    for (auto it = waiting_.begin(); !stopped_ && it != waiting_.end() && it->first == next_;
         it = waiting_.erase(it)) {
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(it->second, 1u << 20)));
        for (std::uint64_t left = it->second; left > 0 && !stopped_;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            if (const int error =
                    platform::files::readAllAt(waitingFile_.get(), next_, buffer.data(), n)) {
                failed(std::string("cannot read ") + kWaitingFile, error);
            }
            deliver({buffer.data(), n});
            left -= n;
        }
    }
}

void writeStandardOutput(std::span<const std::uint8_t> bytes) {
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, bytes.data(), bytes.size(), "standard output");
}

}  // namespace ravelin::cli
