#include "tools/ravelin/Spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace ravelin::cli {
namespace {

std::filesystem::path temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// A file without a name, which goes when its descriptor does.
platform::files::Descriptor unnamedTemporary(const char* what) {
    platform::files::Descriptor fd(
        ::open(temporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw std::runtime_error(std::string("cannot create a temporary file ") + what);
    return fd;
}

std::size_t readSome(int fd, std::uint8_t* to, std::size_t room, const char* what) {
    for (;;) {
        const ssize_t n = ::read(fd, to, room);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw std::runtime_error(std::string("cannot read ") + what);
    }
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const char* what) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("cannot write ") + what);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeAllAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> data,
                const char* what) {
    while (!data.empty()) {
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("cannot write ") + what);
        data = data.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

constexpr char kStandardInput[] = "standard input";
constexpr char kSpoolFile[] = "the temporary file for the input";
constexpr char kWaitingFile[] = "the temporary file for the result";

}  // namespace

Spool::Spool() {
    platform::ByteArray data(kInMemory);
    std::size_t used = 0;
    while (used < data.size()) {
        const std::size_t n =
            readSome(STDIN_FILENO, data.data() + used, data.size() - used, kStandardInput);
        if (n == 0) break;
        used += n;
    }
    size_ = used;
    if (used < data.size()) {
        data.resize(used);
        bytes_ = std::move(data);
        return;
    }
    file_ = unnamedTemporary("for the input");
    writeAll(file_.get(), data.data(), used, kSpoolFile);
    for (;;) {
        const std::size_t n = readSome(STDIN_FILENO, data.data(), data.size(), kStandardInput);
        if (n == 0) break;
        writeAll(file_.get(), data.data(), n, kSpoolFile);
        size_ += n;
    }
    path_ = "/proc/self/fd/" + std::to_string(file_.get());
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
        if (waitingFile_.get() < 0) waitingFile_ = unnamedTemporary("for the result");
        writeAllAt(waitingFile_.get(), offset, piece, kWaitingFile);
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
            const ssize_t got =
                ::pread(waitingFile_.get(), buffer.data(), n, static_cast<off_t>(next_));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw std::runtime_error(std::string("cannot read ") + kWaitingFile);
            deliver({buffer.data(), static_cast<std::size_t>(got)});
            left -= static_cast<std::uint64_t>(got);
        }
    }
}

void writeStandardOutput(std::span<const std::uint8_t> bytes) {
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, bytes.data(), bytes.size(), "standard output");
}

}  // namespace ravelin::cli
