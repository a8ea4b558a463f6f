#pragma once

#include <cstdint>
#include <filesystem>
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

// A file being replaced: its bytes go into a temporary file beside the destination, and commit()
// renames that over the destination (with an existing destination's mode), so a failure never
// leaves the destination half written or lost, even when it is also the source being read.
// Without commit() the temporary is removed.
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

    std::filesystem::path destination_;
    std::string temporary_;
    Descriptor fd_;
    std::uint64_t unsynced_ = 0;
};

// Replaces (or creates) the file with exactly these bytes by writing a temporary file in the
// same folder and renaming it over the destination, so a failure never leaves the destination
// half written or lost, even when it is also the source that was read.
void replaceFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
inline void replaceFile(const std::filesystem::path& path, const Bytes& data) {
    replaceFile(path, data.data(), data.size());
}

}  // namespace platform::files
