#include "platform/files/Files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/component/Error.h"
#include "platform/text/Unicode.h"

namespace platform::files {
namespace {

[[noreturn]] void fail(int systemError, const std::filesystem::path& path) {
    throw Error::fromErrno(systemError, text::fromUtf8(path.string()));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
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

void replaceFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary;
    Descriptor fd(createTemporary(folder, path.filename().string(), temporary));
    if (fd.get() < 0) fail(errno, path);

    struct stat existing {};
    const bool replacing = ::stat(path.c_str(), &existing) == 0;
    try {
        if (replacing && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) throw errno;
        writeAll(fd.get(), data, size);
        if (::fsync(fd.get()) != 0) throw errno;
        if (::close(fd.release()) != 0) throw errno;
        if (::rename(temporary.c_str(), path.c_str()) != 0) throw errno;
    } catch (int systemError) {
        ::unlink(temporary.c_str());
        fail(systemError, path);
    }
}

}  // namespace platform::files
