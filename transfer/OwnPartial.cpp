#include "transfer/OwnPartial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace skiffline {
namespace {

// In the user namespace, which a file's owner may write on any file system that keeps extended
// attributes.
constexpr const char* kMarkName = "user.skiffline.partial";
// The longest mark that can be ours: the inode's digits and a name of at most NAME_MAX bytes.
constexpr std::size_t kLongestMark = 512;

// The mark binds the file to its inode, so that a copy of a partial file (a backup restored, a
// cp that keeps attributes) is a file of its own and not taken for ours, and to the name it was
// created for, as two long names may share one shortened partial name.
std::string markOf(std::uint64_t inode, std::string_view leaf) {
    return "inode=" + std::to_string(inode) + " name=" + std::string(leaf);
}

std::int64_t modifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool looksLikeOurs(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

bool carriesMark(int fd, const struct stat& st, std::string_view leaf) {
    char value[kLongestMark];
    const ssize_t n = ::fgetxattr(fd, kMarkName, value, sizeof value);
    return n > 0 && std::string_view(value, static_cast<std::size_t>(n)) ==
                        markOf(static_cast<std::uint64_t>(st.st_ino), leaf);
}

bool sameFile(const struct stat& a, const OwnPartial& b) {
    return static_cast<std::uint64_t>(a.st_dev) == b.device &&
           static_cast<std::uint64_t>(a.st_ino) == b.inode;
}

// Opens name in folder without following a link, without blocking on a FIFO or taking a
// terminal, and only when it is the regular file that stat found there.
int openRegular(int folder, const std::string& name, int access, const struct stat& found) {
    const int fd =
        ::openat(folder, name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != found.st_dev || st.st_ino != found.st_ino ||
        !looksLikeOurs(st)) {
        ::close(fd);
        return -1;
    }
    // Writes go on from where the file ends, not in the manner of O_NONBLOCK.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A partial file that a transfer under way writes is locked by it: another receiver of the same
// folder neither goes on with it nor removes it. A receiver that was killed holds no lock.
bool lockUnlessInUse(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

void markOwnPartial(int fd, std::string_view leaf) noexcept {
    lockUnlessInUse(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const std::string mark = markOf(static_cast<std::uint64_t>(st.st_ino), leaf);
    ::fsetxattr(fd, kMarkName, mark.data(), mark.size(), 0);
}

void unmarkOwnPartial(int fd) noexcept {
    ::fremovexattr(fd, kMarkName);
}

std::vector<OwnPartial> findOwnPartials(int folder, std::string_view leaf,
                                        const std::function<std::string(int)>& partName, int most) {
    std::vector<OwnPartial> found;
    for (int number = 0; number <= most; ++number) {
        const std::string name = partName(number);
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Partial files are numbered from the first free name, so none of ours lies beyond
            // a free one.
            if (errno == ENOENT) break;
            continue;
        }
        if (!looksLikeOurs(st)) continue;
        const int fd = openRegular(folder, name, O_RDONLY, st);
        if (fd < 0) continue;
        const bool ours = carriesMark(fd, st, leaf) && lockUnlessInUse(fd);
        ::close(fd);
        if (ours) {
            found.push_back({name, static_cast<std::uint64_t>(st.st_dev),
                             static_cast<std::uint64_t>(st.st_ino),
                             static_cast<std::uint64_t>(st.st_size), modifiedNs(st)});
        }
    }
    // The latest transfer's partial file is the one most likely to go on from.
    std::stable_sort(found.begin(), found.end(), [](const OwnPartial& a, const OwnPartial& b) {
        return a.modifiedNs > b.modifiedNs;
    });
    return found;
}

int openOwnPartial(int folder, const OwnPartial& partial, std::string_view leaf) noexcept {
    struct stat st {};
    if (::fstatat(folder, partial.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(st, partial))
        return -1;
    const int fd = openRegular(folder, partial.leaf, O_RDWR, st);
    if (fd < 0) return -1;
    if (!carriesMark(fd, st, leaf) || !lockUnlessInUse(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void removeOwnPartial(int folder, const OwnPartial& partial) noexcept {
    struct stat st {};
    if (::fstatat(folder, partial.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(st, partial))
        return;
    const int fd = openRegular(folder, partial.leaf, O_RDONLY, st);
    if (fd < 0) return;
    struct stat now {};
    if (lockUnlessInUse(fd) && ::fstat(fd, &now) == 0 &&
        static_cast<std::uint64_t>(now.st_size) == partial.length &&
        modifiedNs(now) == partial.modifiedNs) {
        ::unlinkat(folder, partial.leaf.c_str(), 0);
    }
    ::close(fd);
}

}  // namespace skiffline
