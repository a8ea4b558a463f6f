#include "platform/files/Files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/component/Error.h"
#include "platform/text/Unicode.h"

namespace platform::files {
namespace {

[[noreturn]] void fail(int systemError, const std::filesystem::path& path) {
    throw Error::fromErrno(systemError, text::fromUtf8(path.string()));
}

// Creates a temporary file beside the destination. It is created with the permissions of any
// new file, so the process's umask applies without being changed (which would race with other
// threads creating files). Its name keeps at most 200 bytes of the destination's, so that a
// destination with a name near the file system's limit still gets one.
int createTemporary(const std::filesystem::path& folder, const std::string& name,
                    std::string& temporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::string stem = "." + name.substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint8_t random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return -1;
        }
        std::string suffix;
        for (const std::uint8_t r : random) suffix.push_back(kLetters[r % 36]);
        temporary = (folder / (stem + suffix)).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::filesystem::path toPath(std::u16string_view text) {
    return std::filesystem::path(platform::text::toUtf8(text));
}

bool fileLengthReadable(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Bytes readWholeFile(const std::filesystem::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, path);
    if (S_ISDIR(st.st_mode)) fail(EISDIR, path);
    // Read what the length promises straight into the buffer; a file that grew since (or one
    // whose length is not known up front) goes on in chunks until a read returns nothing.
    Bytes data(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    const auto readInto = [&](std::uint8_t* to, std::size_t room) {
        for (;;) {
            const ssize_t n = ::read(fd.get(), to, room);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) fail(errno, path);
        }
    };
    while (done < data.size()) {
        const std::size_t n = readInto(data.data() + done, data.size() - done);
        if (n == 0) break;
        done += n;
    }
    if (done == data.size()) {
        std::uint8_t more[65536];
        while (const std::size_t n = readInto(more, sizeof more)) {
            data.insert(data.end(), more, more + n);
        }
        done = data.size();
    }
    data.resize(done);
    return data;
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

SourceFile::SourceFile(const std::filesystem::path& path)
    // Not blocking, so that opening a pipe with no writer does not wait for one.
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (fd_.get() < 0) fail(errno, path);
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) fail(errno, path);
    if (S_ISDIR(st.st_mode)) fail(EISDIR, path);
    if (!S_ISREG(st.st_mode)) fail(EINVAL, path);
    size_ = static_cast<std::uint64_t>(st.st_size);
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (size_ == 0) {
        std::uint8_t piece[65536];
        for (;;) {
            const ssize_t n = ::read(fd_.get(), piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(errno, path);
            if (n == 0) break;
            if (unsized_.size() + static_cast<std::size_t>(n) > kMaxUnsizedSource) {
                fail(EFBIG, path);
            }
            unsized_.insert(unsized_.end(), piece, piece + n);
        }
        size_ = unsized_.size();
    }
}

void SourceFile::readAt(std::uint64_t offset, std::uint8_t* to, std::size_t size) const {
    if (!unsized_.empty()) {
        std::copy_n(unsized_.begin() + static_cast<std::ptrdiff_t>(offset), size, to);
        return;
    }
    while (size > 0) {
        const ssize_t n = ::pread(fd_.get(), to, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, path_);
        // The file ended early: it was cut short while it was being read.
        if (n == 0) fail(EIO, path_);
        to += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

ReplacementFile::ReplacementFile(std::filesystem::path destination)
    : destination_(std::move(destination)) {
    const auto folder =
        destination_.has_parent_path() ? destination_.parent_path() : std::filesystem::path(".");
    fd_ = Descriptor(createTemporary(folder, destination_.filename().string(), temporary_));
    if (fd_.get() < 0) files::fail(errno, destination_);
}

ReplacementFile::~ReplacementFile() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacementFile::fail(int systemError) {
    fd_ = Descriptor();
    ::unlink(temporary_.c_str());
    temporary_.clear();
    files::fail(systemError, destination_);
}

void ReplacementFile::writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    // Written back as it goes, so that the flush at the end finds little left to do and the
    // page cache does not fill with a large file's dirty pages.
    constexpr std::uint64_t kWriteBackEvery = 8u << 20;
    unsynced_ += size;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_.get(), data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        data += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    if (unsynced_ >= kWriteBackEvery) {
        ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        unsynced_ = 0;
    }
}

void ReplacementFile::commit() {
    struct stat existing {};
    if (::stat(destination_.c_str(), &existing) == 0 &&
        ::fchmod(fd_.get(), existing.st_mode & 07777) != 0) {
        fail(errno);
    }
    if (::fsync(fd_.get()) != 0) fail(errno);
    if (::close(fd_.release()) != 0) fail(errno);
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) fail(errno);
    temporary_.clear();
}

void replaceFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    ReplacementFile file(path);
    file.writeAt(0, data, size);
    file.commit();
}

}  // namespace platform::files
