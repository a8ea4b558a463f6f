#include "brevant/LogFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/files/Files.h"
#include "platform/text/ControlEscape.h"

namespace brevant {
namespace {

using platform::text::withControlsEscaped;

namespace fs = std::filesystem;

constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr std::string_view kScreenshotPrefix = "screenshot-";
constexpr std::string_view kScreenshotExtension = ".png";
// A report starts on a line of its own; this is how one is found after the end of another.
const std::string kBoundary = std::string("\n") + kReportHeading + "\n";

std::string quoted(const fs::path& path) {
    return withControlsEscaped(path.string());
}

std::string systemReason(int error) {
    std::string text = std::generic_category().message(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Why a file could not be made in the folder, in the folder's words.
std::string creationReason(int error, const fs::path& folder) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "the folder " + quoted(folder) + " is not writable";
        case EROFS:
            return "the folder " + quoted(folder) + " is on a read-only file system";
        default:
            return systemReason(error);
    }
}

constexpr char kLinkRefusal[] = "it is a symbolic link, which the component does not follow";

// The component writes only a regular file of this user's with no other name. Anything else is
// refused when it is looked at, before it is opened, so a device or a pipe planted at the name is
// never opened, a file another user planted never receives what a report says, and neither does
// a file elsewhere that a hard link planted here names.
std::string refusalOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return kLinkRefusal;
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    // None at all is a log that another report has just replaced: it is opened again.
    if (st.st_nlink > 1) {
        return "it has another name (a hard link), and may be a file outside the folder";
    }
    return {};
}

// The log's bytes are text; the file layer takes them as bytes.
int writeAt(int fd, std::uint64_t offset, std::string_view data) {
    return platform::files::writeAllAt(
        fd, offset, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

int readAt(int fd, std::uint64_t offset, char* to, std::size_t size, std::size_t& got) {
    return platform::files::readUpToAt(fd, offset, reinterpret_cast<std::uint8_t*>(to), size, got);
}

std::string screenshotStem(std::chrono::system_clock::time_point taken) {
    const auto sinceEpoch = taken.time_since_epoch();
    const std::time_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    char ms[8];
    std::snprintf(ms, sizeof ms, "-%03d", static_cast<int>(millis));
    return std::string(kScreenshotPrefix) + std::string(buf, n) + ms;
}

}  // namespace

// An open file of the folder; closed with its owner.
class LogFolder::File {
public:
    explicit File(int fd = -1) : fd_(fd) {}
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

LogFolder::LogFolder(fs::path folder) : folder_(std::move(folder)) {
    // A handle on the folder itself is enough: the files are made relative to it.
    fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) return;
    const int error = errno;
    switch (error) {
        case ENOENT:
            fail("log", kLogFileName, "the folder " + quoted(folder_) + " does not exist");
        case ENOTDIR:
            fail("log", kLogFileName, quoted(folder_) + " is not a folder");
        default:
            fail("log", kLogFileName, "the folder " + quoted(folder_) + ": " + systemReason(error));
    }
}

LogFolder::~LogFolder() {
    if (fd_ >= 0) ::close(fd_);
}

void LogFolder::fail(std::string_view what, std::string_view name,
                     const std::string& reason) const {
    throw LogFolderError("the " + std::string(what) + " " + quoted(folder_ / name) +
                         " could not be written: " + reason);
}

LogFolder::File LogFolder::openLog() const {
    struct stat st {};
    if (::fstatat(fd_, kLogFileName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const auto refusal = refusalOf(st); !refusal.empty())
            fail("log", kLogFileName, refusal);
    } else if (errno != ENOENT) {
        fail("log", kLogFileName, systemReason(errno));
    }
    // O_NOFOLLOW and O_NONBLOCK cover a link or a pipe planted after the look above.
    File log(::openat(fd_, kLogFileName,
                      O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (log.get() < 0) {
        const int error = errno;
        if (error == ELOOP) fail("log", kLogFileName, kLinkRefusal);
        fail("log", kLogFileName, creationReason(error, folder_));
    }
    if (::fstat(log.get(), &st) != 0) fail("log", kLogFileName, systemReason(errno));
    if (const auto refusal = refusalOf(st); !refusal.empty()) fail("log", kLogFileName, refusal);
    return log;
}

void LogFolder::appendReport(const Report& report, std::int32_t sizeMax) {
    const std::string_view text = report.text;
    // The log is locked while it is appended to or replaced. A report that waited for the lock
    // of a log that another one has since replaced opens the new log and waits again.
    for (int attempt = 0;; ++attempt) {
        File log = openLog();
        while (::flock(log.get(), LOCK_EX) != 0) {
            if (errno != EINTR) fail("log", kLogFileName, systemReason(errno));
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(log.get(), &opened) != 0) fail("log", kLogFileName, systemReason(errno));
        const bool replaced = ::fstatat(fd_, kLogFileName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                              named.st_ino != opened.st_ino || named.st_dev != opened.st_dev;
        if (replaced && attempt < 100) continue;

        const auto size = static_cast<std::uint64_t>(opened.st_size);
        const std::uint64_t limit = sizeMax > 0 ? static_cast<std::uint64_t>(sizeMax) - 1 : 0;
        if (sizeMax <= 0 || size + text.size() <= limit) {
            // The lock holds the end where it was looked at. The log is opened for appending all
            // the same, where a positioned write goes to the end too, so that a writer taking no
            // lock is never overwritten.
            if (const int error = writeAt(log.get(), size, text)) {
                // A report half written would run into the next one; what was there stays.
                [[maybe_unused]] const int undone =
                    ::ftruncate(log.get(), static_cast<off_t>(size));
                fail("log", kLogFileName, systemReason(error));
            }
            return;
        }
        replaceTrimmed(log, size, report, limit, sizeMax);
        return;
    }
}

namespace {

// The offset of the first report that starts at or after `from` (size when none does), read in
// pieces: 0, or the system's error code.
int firstReportFrom(int fd, std::uint64_t from, std::uint64_t size, std::uint64_t& found) {
    if (from == 0) {
        found = 0;
        return 0;
    }
    // A report starts after a line break, so the search starts one byte early.
    std::uint64_t offset = from - 1;
    std::string window;
    std::vector<char> piece(kCopyChunk);
    while (offset < size) {
        std::size_t got = 0;
        if (const int error = readAt(fd, offset, piece.data(), piece.size(), got)) return error;
        if (got == 0) break;
        const std::uint64_t windowStart = offset - window.size();
        window.append(piece.data(), got);
        offset += got;
        if (const auto at = window.find(kBoundary); at != std::string::npos) {
            found = windowStart + at + 1;
            return 0;
        }
        window.erase(0, window.size() - std::min(window.size(), kBoundary.size() - 1));
    }
    found = size;
    return 0;
}

// Copies [offset, end) of `from` to the start of `to`; `copied` says how much there was to copy.
int copyRange(int from, std::uint64_t offset, std::uint64_t end, int to, std::uint64_t& copied) {
    std::vector<char> piece(kCopyChunk);
    copied = 0;
    while (offset + copied < end) {
        std::size_t got = 0;
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - offset - copied));
        if (const int error = readAt(from, offset + copied, piece.data(), want, got)) return error;
        if (got == 0) break;  // the file is shorter than it was: what is left is kept
        if (const int error = writeAt(to, copied, {piece.data(), got})) return error;
        copied += got;
    }
    return 0;
}

// The report cut to fit under limit: its head and the whole lines after it that fit with the
// marker. The head is kept even when it alone is over the limit.
std::string cutToFit(const Report& report, std::uint64_t limit, std::int32_t sizeMax) {
    const std::string marker =
        "[The rest of this report was cut: the log is kept under LogSizeMax, " +
        std::to_string(sizeMax) + " bytes]\n";
    std::size_t keep = report.headSize;
    if (limit > marker.size()) {
        const std::size_t room = static_cast<std::size_t>(
            std::min<std::uint64_t>(limit - marker.size(), report.text.size()));
        const std::size_t lineEnd =
            room == 0 ? std::string::npos : report.text.rfind('\n', room - 1);
        if (lineEnd != std::string::npos) keep = std::max(keep, lineEnd + 1);
    }
    if (keep >= report.text.size()) return report.text;
    return report.text.substr(0, keep) + marker;
}

}  // namespace

LogFolder::File LogFolder::createTemporary(std::string& name) const {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint8_t random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            fail("log", kLogFileName, systemReason(errno));
        }
        name = std::string(".") + kLogFileName + ".";
        for (const std::uint8_t r : random) name.push_back(kLetters[r % 36]);
        File file(::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600));
        if (file.get() >= 0) return file;
        if (errno != EEXIST) fail("log", kLogFileName, creationReason(errno, folder_));
    }
    fail("log", kLogFileName, "no temporary name was free beside it");
}

void LogFolder::replaceTrimmed(const File& log, std::uint64_t size, const Report& report,
                               std::uint64_t limit, std::int32_t sizeMax) const {
    const bool fits = report.text.size() <= limit;
    std::uint64_t keepFrom = size;
    if (fits) {
        const std::uint64_t from = size - (limit - report.text.size());
        if (const int error = firstReportFrom(log.get(), from, size, keepFrom)) {
            fail("log", kLogFileName, systemReason(error));
        }
    }
    const std::string newest = fits ? report.text : cutToFit(report, limit, sizeMax);

    std::string temporary;
    File replacement = createTemporary(temporary);
    struct stat st {};
    std::uint64_t kept = 0;
    // The replacement keeps the mode of the log it replaces.
    int error = 0;
    if (::fstat(log.get(), &st) != 0 || ::fchmod(replacement.get(), st.st_mode & 0777) != 0) {
        error = errno;
    }
    if (error == 0) error = copyRange(log.get(), keepFrom, size, replacement.get(), kept);
    if (error == 0) error = writeAt(replacement.get(), kept, newest);
    if (error == 0 && (::fdatasync(replacement.get()) != 0 || ::close(replacement.release()) != 0 ||
                       ::renameat(fd_, temporary.c_str(), fd_, kLogFileName) != 0)) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(fd_, temporary.c_str(), 0);
        fail("log", kLogFileName, systemReason(error));
    }
}

fs::path LogFolder::saveScreenshot(std::string_view png, std::int32_t sizeMax,
                                   std::chrono::system_clock::time_point taken) {
    const std::string stem = screenshotStem(taken);
    std::string name;
    File file;
    // Created, never opened: a link or a file already at the name leaves it alone and takes the
    // next name.
    for (int n = 1; file.get() < 0; ++n) {
        name = stem + (n > 1 ? "-" + std::to_string(n) : "") + std::string(kScreenshotExtension);
        file = File(::openat(fd_, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0 && (errno != EEXIST || n == 100)) {
            fail("screenshot", name, creationReason(errno, folder_));
        }
    }
    int error = writeAt(file.get(), 0, png);
    if (error == 0 && ::close(file.release()) != 0) error = errno;
    if (error != 0) {
        ::unlinkat(fd_, name.c_str(), 0);
        fail("screenshot", name, systemReason(error));
    }
    if (sizeMax > 0) pruneScreenshots(name, sizeMax);
    return folder_ / name;
}

void LogFolder::pruneScreenshots(const std::string& newest, std::int32_t sizeMax) const {
    struct Shot {
        struct timespec modified;
        std::string name;
        std::uint64_t size;
    };
    std::uint64_t total = 0;
    struct stat st {};
    if (::fstatat(fd_, kLogFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        total = static_cast<std::uint64_t>(st.st_size);
    }
    std::vector<Shot> shots;
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return;  // the screenshot is saved; only the older ones stay
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kScreenshotPrefix) || !name.ends_with(kScreenshotExtension)) continue;
        // Only the component's own pictures count, and only they are ever deleted.
        if (::fstatat(fd_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !refusalOf(st).empty()) {
            continue;
        }
        total += static_cast<std::uint64_t>(st.st_size);
        if (name != newest)
            shots.push_back({st.st_mtim, std::string(name), std::uint64_t(st.st_size)});
    }
    ::closedir(dir);
    std::sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) {
        return std::tie(a.modified.tv_sec, a.modified.tv_nsec, a.name) <
               std::tie(b.modified.tv_sec, b.modified.tv_nsec, b.name);
    });
    const auto limit = static_cast<std::uint64_t>(sizeMax);
    for (const auto& shot : shots) {
        if (total < limit) break;
        if (::unlinkat(fd_, shot.name.c_str(), 0) == 0) total -= shot.size;
    }
}

}  // namespace brevant
