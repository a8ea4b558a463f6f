#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::files {

using Bytes = std::vector<std::uint8_t>;

// Published paths are texts; the file system takes their UTF-8 form.
std::filesystem::path toPath(std::u16string_view text);

// True when the length of the named file can be read: it exists and is not a folder.
bool fileLengthReadable(const std::filesystem::path& path) noexcept;
bool isRegularFile(const std::filesystem::path& path) noexcept;

// The whole file; a failure raises the general file error for the system's error code.
Bytes readWholeFile(const std::filesystem::path& path);

// Exactly `size` bytes written at, or read from, `offset` of an open file, through short
// transfers and interruptions: 0, or the system's error code (EIO for a file that ended before
// them).
int writeAllAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size);
int readAllAt(int fd, std::uint64_t offset, std::uint8_t* to, std::size_t size);
// The pieces, one after another, written at `offset` in as few calls as the system takes them,
// through short transfers and interruptions: 0, or the system's error code.
int writeAllAt(int fd, std::uint64_t offset, std::span<const std::span<const std::uint8_t>> pieces);
// Up to `size` bytes from `offset`, fewer only where the file ends (`got` says how many): 0, or
// the system's error code.
int readUpToAt(int fd, std::uint64_t offset, std::uint8_t* to, std::size_t size, std::size_t& got);

// An open file descriptor, closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A source read in pieces, its length taken when it is opened. Only regular files are sources: a
// device, a pipe or a socket has no length to take (and /dev/zero no end), so opening one fails
// with the file-access error. A regular file whose length reads as 0 but which has content (the
// kernel's /proc files) is read whole when opened, up to kMaxUnsizedSource bytes.
class SourceFile {
public:
    static constexpr std::size_t kMaxUnsizedSource = 16u << 20;

    explicit SourceFile(const std::filesystem::path& path);
    std::uint64_t size() const { return size_; }
    const std::filesystem::path& path() const { return path_; }
    // Exactly size bytes from offset; a source that ends before them (it shrank since it was
    // opened) is a file error.
    void readAt(std::uint64_t offset, std::uint8_t* to, std::size_t size) const;

private:
    std::filesystem::path path_;
    Descriptor fd_;
    std::uint64_t size_ = 0;
    Bytes unsized_;
};

// What stands at a path that a regular file is to replace. Only nothing (Absent) or a regular
// file may be replaced: a regular file put in the place of a device, a pipe, a socket or a folder
// would take the place of something that was never a file of data (as root, a real /dev/full),
// and plaintext written "to" /dev/null would land in a new file. Symbolic links are followed, so a
// link to a regular file is Regular (its target is what gets replaced) and a link to nothing is
// BrokenLink.
enum class ReplaceKind { Absent, Regular, Folder, Device, Pipe, Socket, BrokenLink, Other };
ReplaceKind replaceKind(const std::filesystem::path& path) noexcept;
inline bool replaceable(ReplaceKind kind) {
    return kind == ReplaceKind::Absent || kind == ReplaceKind::Regular;
}
// "a folder", "a device", "a named pipe", ... for messages.
std::string_view describe(ReplaceKind kind);

// A file being replaced: its bytes go into a temporary file, and commit() puts it in the
// destination's place (a symbolic link's regular target, where the destination is one) by a
// rename, so a failure never leaves the destination half written or lost, even when it is also
// the source being read. A destination that replaceKind() does not allow is refused with the
// path/file-access error before anything is created.
//
// The temporary is created 0600 and is only given its final mode (an existing destination's, or
// what the umask leaves of 0666 for a new one) just before it takes the destination's place, so
// that what it holds is never more open than the result will be. Where the file system offers
// them it has no name until then (O_TMPFILE), so that even a process killed outright leaves
// nothing; elsewhere it is a hidden file beside the destination, which removeTemporariesNow()
// removes. Without commit() the temporary is removed.
class ReplacementFile {
public:
    explicit ReplacementFile(std::filesystem::path destination);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    void writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
    // Flushed to the disk, then renamed over the destination.
    void commit();

private:
    [[noreturn]] void fail(int systemError);
    void giveFinalMode();
    void nameTemporary();
    void dropTemporary() noexcept;

    std::filesystem::path destination_;  // as given, for errors
    std::filesystem::path target_;       // what the rename replaces
    std::string temporary_;              // the temporary's name, once it has one
    int registered_ = -1;                // its entry for removeTemporariesNow()
    Descriptor fd_;
    std::uint64_t unsynced_ = 0;
};

// Whether replacements write through unnamed temporaries where the file system offers them (the
// default); off, they take the road of the file systems that do not, for the tests of that road.
void useUnnamedTemporaries(bool use);

// Removes the named temporaries that replacements of this process hold at this moment, for a
// handler of a signal that ends the process: it makes async-signal-safe calls only.
void removeTemporariesNow() noexcept;

// A file without a name in `folder`, open for reading and writing, which goes with its descriptor
// however the process ends. Throws std::runtime_error naming the folder and the system's reason
// when it cannot be made.
Descriptor anonymousFile(const std::filesystem::path& folder);

// The folder for temporary files: $TMPDIR, else /tmp.
std::filesystem::path temporaryFolder();

// Replaces (or creates) the file with exactly these bytes by writing a temporary file in the
// same folder and renaming it over the destination, so a failure never leaves the destination
// half written or lost, even when it is also the source that was read.
void replaceFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
inline void replaceFile(const std::filesystem::path& path, const Bytes& data) {
    replaceFile(path, data.data(), data.size());
}

}  // namespace platform::files
