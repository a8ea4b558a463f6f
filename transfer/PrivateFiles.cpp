/*
 * Reads and writes small files whole, and turns each failure into a FileTrouble that starts with
 * the path. Reading opens first and then checks the open descriptor, so the file that passed the
 * checks is the one whose bytes are returned. Writing makes the folder, looks at what stands at
 * the path, fills a temporary in the same folder and only then gives it the final name. The two
 * private functions refuse links and files of other users, while readNamedFile asks only for a
 * regular file within the size.
 */
#include "transfer/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files/Files.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void trouble(const fs::path& path, const std::string& reason) {
    throw FileTrouble(path.string() + ": " + reason);
}
// The error number is passed in as a value, so the caller's errno is captured before the strings
// built here can change it.
[[noreturn]] void systemTrouble(const fs::path& path, const char* doing, int error) {
    trouble(path, std::string(doing) + ": " + std::strerror(error));
}

using platform::files::Descriptor;

constexpr const char* kLinkRefused = "it is a symbolic link, and a private file must not be";

// The mask drops the file type bits, so 0100644 becomes "0644". What is left has at most four
// octal digits, which fit the buffer with their terminator.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Reads at most maxBytes of an open file; one byte more is the sign it is too large.
std::string readBounded(const fs::path& path, int fd, std::size_t maxBytes) {
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) systemTrouble(path, "cannot read it", errno);
        if (got == 0) return bytes;
        // Checked before the append, so the result never holds more than maxBytes. A file of
        // exactly maxBytes passes, as its next read returns 0.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            trouble(path, "it is larger than " + std::to_string(maxBytes) + " bytes");
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// O_NONBLOCK: a pipe at the path is refused as no regular file instead of waiting for a writer.
int openForReading(const fs::path& path, int extraFlags) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags);
}

void requireRegular(const fs::path& path, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) trouble(path, "it is not a regular file");
}

void requireOwn(const fs::path& path, const struct stat& st) {
    // The effective user is compared, since that is the one new files are created as.
    if (st.st_uid != ::geteuid()) {
        trouble(path, "it belongs to another user (uid " + std::to_string(st.st_uid) + ")");
    }
}

// Every missing folder up to and including folder, each made 0700 as nobody else's business.
void makeFolders(const fs::path& folder) {
    // A bare file name has an empty parent, which stands for the current folder, so there is
    // nothing to make.
    if (folder.empty()) return;
    struct stat st {};
    // stat follows links, so a link to a folder is accepted here, unlike a link at the private
    // file itself.
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) trouble(folder, "it is not a folder");
        return;
    }
    if (errno != ENOENT) systemTrouble(folder, "cannot look at it", errno);
    // The parents come first, since mkdir makes one level only. The root is its own parent, and
    // the comparison ends the recursion there.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        makeFolders(folder.parent_path());
    }
    // EEXIST means that another process made the folder after the stat above, which serves as
    // well.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        systemTrouble(folder, "cannot create the folder", errno);
    }
}

void writeAll(const fs::path& path, int fd, std::string_view bytes) {
    // write may take only part of the bytes: if 60 of 100 go out, the next round starts at the
    // 61st.
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) systemTrouble(path, "cannot write it", errno);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    // The bytes must reach the disk before the caller gives the file its final name. Otherwise a
    // crash could leave that name on an empty or partial file.
    if (::fsync(fd) != 0) systemTrouble(path, "cannot write it", errno);
}

}  // namespace

fs::path configFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return fs::path(config) / "skiffline";
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, and the result is then /.config/skiffline.
    return fs::path(home && *home ? home : "/") / ".config" / "skiffline";
}

std::optional<std::string> readPrivateFile(const fs::path& path, std::size_t maxBytes) {
    // O_NOFOLLOW concerns the last part of the path only; links among the folders above it are
    // still followed.
    const Descriptor file(openForReading(path, O_NOFOLLOW));
    if (file.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) trouble(path, kLinkRefused);
        systemTrouble(path, "cannot open it", errno);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) systemTrouble(path, "cannot look at it", errno);
    requireRegular(path, st);
    requireOwn(path, st);
    // Any bit for group or others refuses the file: 0640 leaves 040 under the mask, while 0600 and
    // 0400 leave 0.
    if ((st.st_mode & 077) != 0) {
        trouble(path, "its mode " + octal(st.st_mode) +
                          " lets others at it; it must be 0600 (chmod 600 on it)");
    }
    return readBounded(path, file.get(), maxBytes);
}

std::string readNamedFile(const fs::path& path, std::size_t maxBytes) {
    const Descriptor file(openForReading(path, 0));
    if (file.get() < 0) systemTrouble(path, "cannot open it", errno);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) systemTrouble(path, "cannot look at it", errno);
    requireRegular(path, st);
    return readBounded(path, file.get(), maxBytes);
}

bool writePrivateFile(const fs::path& path, std::string_view bytes, bool replace) {
    const fs::path folder = path.parent_path();
    makeFolders(folder);
    struct stat st {};
    // lstat looks at a link itself, so even one that points nowhere is found and refused.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) trouble(path, kLinkRefused);
        requireRegular(path, st);
        requireOwn(path, st);
        // An early answer that saves the temporary. The link() below still decides when a file
        // appears after this look.
        if (!replace) return false;
    } else if (errno != ENOENT) {
        systemTrouble(path, "cannot look at it", errno);
    }

    // mkostemp creates with O_CREAT | O_EXCL and mode 0600, so nothing that stands at the
    // temporary's name (a link among them) is opened.
    std::string temporaryName = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp writes the name it chose over the X's, so it needs a writable buffer with a
    // terminator. The cleanup below keeps a pointer into this buffer, which must therefore not
    // grow any more.
    std::vector<char> temporary(temporaryName.begin(), temporaryName.end());
    temporary.push_back('\0');
    const Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) systemTrouble(folder, "cannot create a file in the folder", errno);
    // Gone on every way out, unless the rename took it.
    struct Temporary {
        const char* name;
        bool renamed = false;
        ~Temporary() {
            if (!renamed) ::unlink(name);
        }
    } temporaryFile{temporary.data()};

    writeAll(path, file.get(), bytes);
    if (replace) {
        // The temporary lies in the same folder, so the rename stays within one file system and
        // swaps the file in one step.
        if (::rename(temporary.data(), path.c_str()) != 0) {
            systemTrouble(path, "cannot put it in place", errno);
        }
        temporaryFile.renamed = true;
        return true;
    }
    // link() never replaces: of two sides creating the file at once, one wins and the other
    // reads what the first wrote.
    if (::link(temporary.data(), path.c_str()) != 0) {
        if (errno == EEXIST) return false;
        systemTrouble(path, "cannot put it in place", errno);
    }
    // The file has two names at this point, and the cleanup removes the temporary one.
    return true;
}

}  // namespace skiffline
