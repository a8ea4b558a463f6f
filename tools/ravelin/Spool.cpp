/*
 * Moves whole inputs and results between the standard streams and files. Spool fills one memory
 * block from standard input and turns to an unnamed temporary file when the block is full;
 * ScratchFolder gives a result a place that goes with its scope, and copyToStandardOutput sends it
 * on. All transfers use raw descriptors through readSome and writeAll.
 */
#include "tools/ravelin/Spool.h"

#include <fcntl.h>
#include <unistd.h>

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

// Returns 0 only at the end of input, provided room is not 0; a read broken off by a signal is
// tried again.
std::size_t readSome(int fd, std::uint8_t* to, std::size_t room) {
    for (;;) {
        const ssize_t n = ::read(fd, to, room);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw std::runtime_error("cannot read standard input");
    }
}

// write may take only part of the data, so the loop advances by what was taken. A result of 0
// counts as failure, or the loop could spin.
void writeAll(int fd, const std::uint8_t* data, std::size_t size, const char* what) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("cannot write ") + what);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

Spool::Spool() {
    platform::ByteArray data(kInMemory);
    std::size_t used = 0;
    while (used < data.size()) {
        const std::size_t n = readSome(STDIN_FILENO, data.data() + used, data.size() - used);
        if (n == 0) break;
        used += n;
    }
    size_ = used;
    // A full block cannot tell whether more follows, so input of exactly kInMemory bytes also goes
    // to the file.
    if (used < data.size()) {
        data.resize(used);
        bytes_ = std::move(data);
        return;
    }
    // More than memory holds: into a file without a name, which goes when its descriptor does.
    file_ = platform::files::Descriptor(
        ::open(temporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file_.get() < 0) throw std::runtime_error("cannot create a temporary file for the input");
    writeAll(file_.get(), data.data(), used, "the temporary file for the input");
    for (;;) {
        const std::size_t n = readSome(STDIN_FILENO, data.data(), data.size());
        if (n == 0) break;
        writeAll(file_.get(), data.data(), n, "the temporary file for the input");
        size_ += n;
    }
    // The file has no name, so it is reached through this process's descriptor; the path holds
    // only while file_ is open.
    path_ = "/proc/self/fd/" + std::to_string(file_.get());
}

ScratchFolder::ScratchFolder() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a string it may
    // change.
    std::string pattern = (temporaryFolder() / "ravelin-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void copyToStandardOutput(const std::filesystem::path& file) {
    const platform::files::Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw std::runtime_error("cannot read the result");
    // Text still buffered by stdio must leave first, or it would come out after the bytes written
    // straight to the descriptor.
    std::fflush(stdout);
    std::vector<std::uint8_t> piece(1u << 20);
    while (const std::size_t n = readSome(fd.get(), piece.data(), piece.size())) {
        writeAll(STDOUT_FILENO, piece.data(), n, "standard output");
    }
}

}  // namespace ravelin::cli
