#include "platform/files/Files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <linux/limits.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/component/Error.h"
#include "platform/text/Unicode.h"

namespace platform::files {
namespace {

[[noreturn]] void fail(int systemError, const std::filesystem::path& path) {
    throw Error::fromErrno(systemError, text::fromUtf8(path.string()));
}

// A destination's failure, with the system's own words for it as the hint (the number alone
// cannot tell a full disk from a file-size limit).
[[noreturn]] void failWriting(int systemError, const std::filesystem::path& path) {
    const Error e = Error::fromErrno(systemError);
    throw Error(e.number(), e.description(), text::fromUtf8(path.string()),
                text::fromUtf8(std::strerror(systemError)));
}

enum : int { kFree, kChanging, kLive };
constexpr std::size_t kLongest = PATH_MAX;
struct TemporaryName {
    std::atomic<int> state{kFree};
    char path[kLongest];
};

// The names of the temporaries this process holds, for a signal handler to remove: fixed slots
// that it can read without taking a lock or touching the heap.
class TemporaryNames {
public:
    static int add(const std::string& path) noexcept {
        if (path.size() >= kLongest) return -1;
        for (int i = 0; i < kSlots; ++i) {
            int free = kFree;
            if (!slots_[i].state.compare_exchange_strong(free, kChanging)) continue;
            std::memcpy(slots_[i].path, path.c_str(), path.size() + 1);
            slots_[i].state.store(kLive, std::memory_order_release);
            return i;
        }
        return -1;  // more at once than a process makes; only a signal would miss them
    }
    static void remove(int slot) noexcept {
        if (slot < 0) return;
        slots_[slot].state.store(kChanging);
        slots_[slot].state.store(kFree, std::memory_order_release);
    }
    static void unlinkAll() noexcept {
        for (auto& slot : slots_) {
            if (slot.state.load(std::memory_order_acquire) == kLive) ::unlink(slot.path);
        }
    }

private:
    static constexpr int kSlots = 128;
    static inline TemporaryName slots_[kSlots];
};

// A hidden name beside the destination: at most 200 bytes of the destination's, so that one
// with a name near the file system's limit still gets one, and eight random letters.
bool randomName(const std::filesystem::path& folder, const std::string& name, std::string& out) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    std::string suffix;
    for (const std::uint8_t r : random) suffix.push_back(kLetters[r % 36]);
    out = (folder / ("." + name.substr(0, 200) + "." + suffix)).string();
    return true;
}

// Calls make(name) with fresh names until one is not taken.
template <class Make>
int withFreshName(const std::filesystem::path& folder, const std::string& name, std::string& chosen,
                  Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!randomName(folder, name, chosen)) return -1;
        const int result = make(chosen.c_str());
        if (result >= 0 || errno != EEXIST) return result;
    }
    return -1;
}

std::atomic<bool> unnamedTemporaries{true};

bool unnamedFilesUnsupported(int systemError) {
    return systemError == EOPNOTSUPP || systemError == EISDIR || systemError == EINVAL;
}

// What the umask leaves of 0666, read without changing the umask (which would race with other
// threads creating files).
mode_t newFileMode() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) {
            return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

ReplaceKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return ReplaceKind::Regular;
    if (S_ISDIR(mode)) return ReplaceKind::Folder;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return ReplaceKind::Device;
    if (S_ISFIFO(mode)) return ReplaceKind::Pipe;
    if (S_ISSOCK(mode)) return ReplaceKind::Socket;
    return ReplaceKind::Other;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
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

int writeAllAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int writeAllAt(int fd, std::uint64_t offset,
               std::span<const std::span<const std::uint8_t>> pieces) {
    std::size_t at = 0;    // the first piece not wholly written
    std::size_t into = 0;  // the bytes of that piece written
    iovec batch[IOV_MAX];
    while (at < pieces.size()) {
        std::size_t count = 0;
        std::size_t bytes = 0;
        for (std::size_t i = at; i < pieces.size() && count < std::size(batch); ++i) {
            const auto piece = pieces[i].subspan(i == at ? into : 0);
            batch[count++] = {const_cast<std::uint8_t*>(piece.data()), piece.size()};
            bytes += piece.size();
        }
        const ssize_t n =
            bytes == 0 ? 0
                       : ::pwritev(fd, batch, static_cast<int>(count), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0 && bytes != 0) return EIO;
        offset += static_cast<std::uint64_t>(n);
        auto left = static_cast<std::size_t>(n);
        while (at < pieces.size() && left >= pieces[at].size() - into) {
            left -= pieces[at].size() - into;
            ++at;
            into = 0;
        }
        into += left;
    }
    return 0;
}

int readUpToAt(int fd, std::uint64_t offset, std::uint8_t* to, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, to + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int readAllAt(int fd, std::uint64_t offset, std::uint8_t* to, std::size_t size) {
    std::size_t got = 0;
    if (const int error = readUpToAt(fd, offset, to, size, got)) return error;
    return got < size ? EIO : 0;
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
    // A file that ends early was cut short while it was being read.
    if (const int error = readAllAt(fd_.get(), offset, to, size)) fail(error, path_);
}

ReplaceKind replaceKind(const std::filesystem::path& path) noexcept {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return ReplaceKind::Absent;  // creating it will say why
    if (!S_ISLNK(st.st_mode)) return kindOf(st.st_mode);
    if (::stat(path.c_str(), &st) == 0) return kindOf(st.st_mode);
    return errno == ENOENT ? ReplaceKind::BrokenLink : ReplaceKind::Other;
}

std::string_view describe(ReplaceKind kind) {
    switch (kind) {
        case ReplaceKind::Absent:
            return "nothing";
        case ReplaceKind::Regular:
            return "a regular file";
        case ReplaceKind::Folder:
            return "a folder";
        case ReplaceKind::Device:
            return "a device";
        case ReplaceKind::Pipe:
            return "a named pipe";
        case ReplaceKind::Socket:
            return "a socket";
        case ReplaceKind::BrokenLink:
            return "a symbolic link to nothing";
        case ReplaceKind::Other:
            break;
    }
    return "not a regular file";
}

ReplacementFile::ReplacementFile(std::filesystem::path destination)
    : destination_(std::move(destination)), target_(destination_) {
    const ReplaceKind kind = replaceKind(destination_);
    if (!replaceable(kind)) {
        throw Error::standard(errc::kPathFileAccess, text::fromUtf8(destination_.string()),
                              u"is " + text::fromUtf8(describe(kind)) +
                                  u", which only a regular file may be replaced by");
    }
    struct stat st {};
    if (::lstat(destination_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(destination_.c_str(), nullptr);
        if (!resolved) failWriting(errno, destination_);
        target_ = resolved;
        std::free(resolved);
    }
    const std::filesystem::path folder = folderOf(target_);
    if (unnamedTemporaries) {
        fd_ = Descriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd_.get() >= 0) return;
        if (!unnamedFilesUnsupported(errno)) failWriting(errno, destination_);
    }
    fd_ = Descriptor(
        withFreshName(folder, target_.filename().string(), temporary_, [](const char* name) {
            return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }));
    if (fd_.get() < 0) {
        temporary_.clear();
        failWriting(errno, destination_);
    }
    registered_ = TemporaryNames::add(temporary_);
}

ReplacementFile::~ReplacementFile() {
    dropTemporary();
}

void ReplacementFile::dropTemporary() noexcept {
    if (temporary_.empty()) return;
    TemporaryNames::remove(registered_);
    registered_ = -1;
    ::unlink(temporary_.c_str());
    temporary_.clear();
}

void ReplacementFile::fail(int systemError) {
    fd_ = Descriptor();
    dropTemporary();
    failWriting(systemError, destination_);
}

void ReplacementFile::writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    // Written back as it goes, so that the flush at the end finds little left to do and the
    // page cache does not fill with a large file's dirty pages.
    constexpr std::uint64_t kWriteBackEvery = 8u << 20;
    unsynced_ += size;
    if (const int error = writeAllAt(fd_.get(), offset, data, size)) fail(error);
    if (unsynced_ >= kWriteBackEvery) {
        ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        unsynced_ = 0;
    }
}

// The mode (and, where this process may give it, the owner) of the file it replaces, or what a
// new file gets; a destination that has turned into something else meanwhile is refused.
void ReplacementFile::giveFinalMode() {
    struct stat existing {};
    if (::lstat(target_.c_str(), &existing) != 0) {
        if (errno != ENOENT) fail(errno);
        if (::fchmod(fd_.get(), newFileMode()) != 0) fail(errno);
        return;
    }
    if (!S_ISREG(existing.st_mode)) fail(EINVAL);
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
        // Not every process may; the file is then the replacing user's, as a new one would be.
        [[maybe_unused]] const int ignored = ::fchown(fd_.get(), existing.st_uid, existing.st_gid);
    }
    if (::fchmod(fd_.get(), existing.st_mode & 07777) != 0) fail(errno);
}

// An unnamed temporary gets a hidden name beside the destination, for the rename.
void ReplacementFile::nameTemporary() {
    if (!temporary_.empty()) return;
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd_.get());
    const int linked = withFreshName(
        folderOf(target_), target_.filename().string(), temporary_, [&](const char* name) {
            const int viaProc =
                ::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
            if (viaProc == 0 || errno == EEXIST) return viaProc;
            return ::linkat(fd_.get(), "", AT_FDCWD, name, AT_EMPTY_PATH);
        });
    if (linked != 0) {
        temporary_.clear();
        fail(errno);
    }
    registered_ = TemporaryNames::add(temporary_);
}

void ReplacementFile::commit() {
    giveFinalMode();
    if (::fsync(fd_.get()) != 0) fail(errno);
    nameTemporary();
    if (::close(fd_.release()) != 0) fail(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
    TemporaryNames::remove(registered_);
    registered_ = -1;
    temporary_.clear();
}

void useUnnamedTemporaries(bool use) {
    unnamedTemporaries = use;
}

void removeTemporariesNow() noexcept {
    TemporaryNames::unlinkAll();
}

std::filesystem::path temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

Descriptor anonymousFile(const std::filesystem::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0 && unnamedFilesUnsupported(errno)) {
        // Named for a moment only: removed at once, it lives on through the descriptor.
        std::string name;
        fd = Descriptor(withFreshName(folder, "ravelin", name, [](const char* path) {
            return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }));
        if (fd.get() >= 0) ::unlink(name.c_str());
    }
    if (fd.get() < 0) {
        throw std::runtime_error("cannot create a temporary file in " + folder.string() + ": " +
                                 std::strerror(errno));
    }
    return fd;
}

void replaceFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    ReplacementFile file(path);
    file.writeAt(0, data, size);
    file.commit();
}

}  // namespace platform::files
