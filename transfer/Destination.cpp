#include "transfer/Destination.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

#include "platform/component/Error.h"
#include "platform/files/Files.h"
#include "platform/text/ControlEscape.h"
#include "platform/text/Unicode.h"
#include "transfer/DecimalText.h"
#include "transfer/ErrorReporting.h"

namespace skiffline {
namespace {

constexpr std::string_view kPartSuffix = ".part";

bool isSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

[[noreturn]] void refuse(std::u16string_view name, std::u16string_view reason) {
    throw NameRefused(name, reason);
}

// ".", "..", "...", "   ", ". .": names that show as nothing, or as a step up, in listings and
// on other systems.
bool onlyDotsAndSpaces(std::u16string_view component) {
    return component.find_first_not_of(u". ") == std::u16string_view::npos;
}

[[noreturn]] void fail(int systemError, const std::u16string& path) {
    throw platform::Error::fromErrno(systemError, path);
}

// Opens the folder `relative` names beneath base, none of its components a link. With created,
// the components that do not exist yet are made as folders, one at a time and each beneath the
// last, so that the confinement holds for what is created too, and each is recorded there.
int openFolderBeneath(int base, const std::string& relative, Destination::Walk walk,
                      std::vector<Destination::CreatedFolder>* created) {
    const bool create = created != nullptr;
    if (walk == Destination::Walk::Kernel) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && !(create && errno == ENOENT)))
            return static_cast<int>(fd);
    }
    // Without openat2, or to create what is missing: one component at a time, none of them a
    // link. The name rule has already removed "." and "..", so nothing can lead above the folder
    // either.
    int current = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    std::size_t start = 0;
    while (current >= 0 && start < relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string component = relative.substr(start, end - start);
        const auto openComponent = [&] {
            return ::openat(current, component.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        };
        int next = openComponent();
        bool made = false;
        if (next < 0 && errno == ENOENT && create) {
            made = ::mkdirat(current, component.c_str(), 0777) == 0;
            if (made || errno == EEXIST) next = openComponent();
        }
        int saved = errno;
        struct stat st {};
        if (next < 0 && saved == ENOTDIR &&
            ::fstatat(current, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            saved = ELOOP;  // a link where a folder was expected
        }
        if (made && next >= 0 && ::fstat(next, &st) == 0) {
            // Kept open, so that its removal later finds this folder whatever is renamed.
            created->push_back({::fcntl(current, F_DUPFD_CLOEXEC, 0), component,
                                static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino)});
        }
        ::close(current);
        errno = saved;
        current = next;
        start = end + 1;
    }
    return current;
}

// Removes the folders, innermost first, that are still the ones created and are empty.
void removeFolders(std::vector<Destination::CreatedFolder>& folders, bool remove) noexcept {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        struct stat now {};
        if (remove && it->parent >= 0 &&
            ::fstatat(it->parent, it->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(now.st_mode) && now.st_dev == it->device && now.st_ino == it->inode) {
            ::unlinkat(it->parent, it->name.c_str(), AT_REMOVEDIR);  // fails when not empty
        }
        if (it->parent >= 0) ::close(it->parent);
    }
    folders.clear();
}

// Renames from over to within folder only when nothing stands at to: 0, or the error (EEXIST
// when something does). Without the kernel's exclusive rename (an older kernel, a file system
// without it), a hard link does the same: it too fails on a name that is taken.
int renameWithoutReplacing(int folder, const std::string& from, const std::string& to,
                           Destination::Walk walk) {
    if (walk == Destination::Walk::Kernel) {
        if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return errno;
    }
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
}

// How many numbered partial names are tried after "<name>.part".
constexpr int kMaxPartNumber = 999;

// The partial file's name: the destination's own name, the number when there is one, and
// ".part", the name shortened where that would pass the file system's limit on one name.
std::string partName(const std::string& leaf, int number = 0) {
    std::string stem = leaf;
    const std::string suffix =
        (number > 0 ? "." + std::to_string(number) : std::string()) + std::string(kPartSuffix);
    const std::size_t room = NAME_MAX - suffix.size();
    if (stem.size() > room) {
        stem.resize(room);
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
    }
    return stem + suffix;
}

}  // namespace

FileRefused::FileRefused(std::u16string_view what, std::u16string_view name,
                         std::u16string_view reason)
    : platform::Error(platform::kObjectErrorBase,
                      u"Refused " + std::u16string(what) + u" \"" +
                          platform::text::withControlsEscaped(name) + u"\": " +
                          std::u16string(reason),
                      std::u16string(kErrorSource)),
      reason_(reason) {}

FileRefused::FileRefused(std::u16string_view name, std::u16string_view reason)
    : FileRefused(u"file", name, reason) {}

NameRefused::NameRefused(std::u16string_view name, std::u16string_view reason)
    : FileRefused(u"file name", name, reason) {}

std::vector<std::string> safeComponents(std::u16string_view name) {
    if (name.empty()) refuse(name, u"the name is empty");
    for (const char16_t c : name) {
        if (platform::text::isControlCharacter(c)) refuse(name, u"it contains control characters");
    }
    if (isSeparator(name.front())) refuse(name, u"it is an absolute path");
    if (name.size() >= 2 && name[1] == u':' &&
        ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'))) {
        refuse(name, u"it names a drive");
    }
    std::vector<std::string> components;
    std::size_t length = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        const std::u16string_view component = name.substr(start, end - start);
        if (component.empty()) refuse(name, u"it has an empty folder name");
        if (component == u"." || component == u"..") refuse(name, u"it leads out of the folder");
        if (onlyDotsAndSpaces(component))
            refuse(name, u"it has a name made only of dots and spaces");
        if (components.size() == kMaxNameParts)
            refuse(name, u"it has more than " + decimalText(kMaxNameParts) + u" parts");
        components.push_back(platform::text::toUtf8(component));
        length += components.back().size() + (components.size() > 1 ? 1 : 0);
        if (length > kMaxNameLength)
            refuse(name, u"it is longer than " + decimalText(kMaxNameLength) + u" bytes");
        if (end == name.size()) break;
        start = end + 1;
    }
    return components;
}

std::uint64_t spaceNeeded(std::uint64_t size) {
    constexpr std::uint64_t kSlack = 1 << 20;
    const std::uint64_t margin = size / 64 + kSlack;
    return size > UINT64_MAX - margin ? UINT64_MAX : size + margin;
}

std::optional<std::u16string> sizeRefusal(const std::filesystem::path& folder, std::uint64_t size,
                                          std::uint64_t maxSize, std::uint64_t held) {
    if (maxSize != 0 && size > maxSize) {
        return u"it is larger than the receiver takes (at most " + decimalText(maxSize) +
               u" bytes)";
    }
    struct statvfs fs {};
    const std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
    // A folder that cannot be asked is left to the open, which says why.
    if (::statvfs(at.c_str(), &fs) != 0) return std::nullopt;
    const std::uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) > UINT64_MAX / unit
                                   ? UINT64_MAX
                                   : static_cast<std::uint64_t>(fs.f_bavail) * unit;
    const std::uint64_t rest = size - std::min(held, size);
    if (spaceNeeded(rest) <= free) return std::nullopt;
    if (held == 0) {
        return u"it is larger than the free space of the receiver's folder (" + decimalText(free) +
               u" bytes free)";
    }
    return u"the rest of it beyond the receiver's partial file (" + decimalText(rest) +
           u" bytes) is larger than the free space of the receiver's folder (" + decimalText(free) +
           u" bytes free)";
}

Destination::Destination(int folder, std::string leaf, std::u16string name, std::u16string display)
    : folder_(folder),
      leaf_(std::move(leaf)),
      partLeaf_(partName(leaf_)),
      name_(std::move(name)),
      display_(std::move(display)) {}

Destination::Destination(Destination&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      file_(std::exchange(other.file_, -1)),
      leaf_(std::move(other.leaf_)),
      partLeaf_(std::move(other.partLeaf_)),
      name_(std::move(other.name_)),
      display_(std::move(other.display_)),
      device_(other.device_),
      inode_(other.inode_),
      written_(other.written_),
      digest_(std::move(other.digest_)),
      walk_(other.walk_),
      replacing_(other.replacing_),
      created_(std::exchange(other.created_, {})),
      ownPartials_(std::exchange(other.ownPartials_, {})),
      held_(std::exchange(other.held_, -1)),
      resumedInode_(other.resumedInode_) {}

Destination& Destination::operator=(Destination&& other) noexcept {
    if (this != &other) {
        closeAll();
        folder_ = std::exchange(other.folder_, -1);
        file_ = std::exchange(other.file_, -1);
        leaf_ = std::move(other.leaf_);
        partLeaf_ = std::move(other.partLeaf_);
        name_ = std::move(other.name_);
        display_ = std::move(other.display_);
        device_ = other.device_;
        inode_ = other.inode_;
        written_ = other.written_;
        digest_ = std::move(other.digest_);
        walk_ = other.walk_;
        replacing_ = other.replacing_;
        created_ = std::exchange(other.created_, {});
        ownPartials_ = std::exchange(other.ownPartials_, {});
        held_ = std::exchange(other.held_, -1);
        resumedInode_ = other.resumedInode_;
    }
    return *this;
}

Destination::~Destination() {
    closeAll();
}

void Destination::removeCreatedFolders() noexcept {
    removeFolders(created_, true);
}

void Destination::forgetCreatedFolders() noexcept {
    removeFolders(created_, false);
}

void Destination::closeAll() noexcept {
    digest_.reset();
    if (file_ >= 0) ::close(file_);
    if (held_ >= 0) ::close(held_);
    if (folder_ >= 0) ::close(folder_);
    file_ = held_ = folder_ = -1;
    forgetCreatedFolders();
}

namespace {

// Where an announced name's file goes: the folder of its last component, opened beneath the
// receive folder (or -1 when that folder does not exist and was not to be made), and the name.
struct Place {
    int parent = -1;
    std::string leaf;
    std::u16string display;
};

// With created, the missing folders are made and recorded there (and removed again when the
// place cannot be opened).
Place placeBeneath(const std::filesystem::path& folder, std::u16string_view name,
                   Destination::Walk walk, std::vector<Destination::CreatedFolder>* created) {
    const auto components = safeComponents(name);
    const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : folder;
    std::filesystem::path shownPath = base;
    for (const auto& c : components) shownPath /= c;
    Place place{-1, components.back(), platform::text::fromUtf8(shownPath.string())};

    const int root = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) fail(errno, platform::text::fromUtf8(base.string()));
    std::string parents;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) parents += components[i] + "/";
    if (parents.empty()) {
        place.parent = root;
        return place;
    }
    parents.pop_back();
    place.parent = openFolderBeneath(root, parents, walk, created);
    const int saved = errno;
    ::close(root);
    if (place.parent < 0) {
        if (created) removeFolders(*created, true);
        if (saved == ELOOP || saved == EXDEV)
            refuse(name, u"it leads out of the folder through a link");
        if (!(saved == ENOENT && !created)) fail(saved, place.display);
    }
    return place;
}

}  // namespace

Destination Destination::beneath(const std::filesystem::path& folder, std::u16string_view name,
                                 Walk walk, Replacing replacing, Partials partials) {
    std::vector<CreatedFolder> created;
    Place place = placeBeneath(folder, name, walk, &created);
    Destination d(place.parent, std::move(place.leaf), std::u16string(name),
                  std::move(place.display));
    d.walk_ = walk;
    d.replacing_ = replacing;
    d.created_ = std::move(created);
    try {
        d.open(partials);
    } catch (...) {
        d.discard();
        throw;
    }
    return d;
}

Destination::Occupant Destination::occupantBeneath(const std::filesystem::path& folder,
                                                   std::u16string_view name, Walk walk) {
    const Place place = placeBeneath(folder, name, walk, nullptr);
    if (place.parent < 0) return Occupant::Nothing;
    struct stat st {};
    const int found = ::fstatat(place.parent, place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    const int saved = errno;
    ::close(place.parent);
    if (found == 0) return S_ISDIR(st.st_mode) ? Occupant::Folder : Occupant::Other;
    if (saved != ENOENT) fail(saved, place.display);
    return Occupant::Nothing;
}

namespace {

// The length of the first partial file of ours for leaf in the folder open as parent, which a
// destination made now would hold; the descriptor is closed.
std::uint64_t heldIn(int parent, const std::string& leaf) noexcept {
    if (parent < 0) return 0;
    std::uint64_t length = 0;
    try {
        const auto found = findOwnPartials(
            parent, leaf, [&](int number) { return partName(leaf, number); }, kMaxPartNumber);
        if (!found.empty()) length = found.front().length;
    } catch (...) {
    }
    ::close(parent);
    return length;
}

}  // namespace

std::uint64_t Destination::heldBeneath(const std::filesystem::path& folder,
                                       std::u16string_view name, Walk walk) noexcept {
    try {
        const Place place = placeBeneath(folder, name, walk, nullptr);
        return heldIn(place.parent, place.leaf);
    } catch (...) {
        return 0;
    }
}

std::uint64_t Destination::heldAt(const std::filesystem::path& path) noexcept {
    try {
        const std::string leaf = path.filename().string();
        if (leaf.empty() || leaf == "." || leaf == "..") return 0;
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        return heldIn(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), leaf);
    } catch (...) {
        return 0;
    }
}

Destination Destination::at(const std::filesystem::path& path, Replacing replacing,
                            Partials partials) {
    const std::u16string display = platform::text::fromUtf8(path.string());
    const std::string leaf = path.filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") fail(EISDIR, display);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int parent = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) fail(errno, display);
    Destination d(parent, leaf, display, display);
    d.replacing_ = replacing;
    d.open(partials);
    return d;
}

void Destination::open(Partials partials) {
    struct stat st {};
    if (::fstatat(folder_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) fail(EISDIR, display_);
        if (replacing_ == Replacing::Refused) refuse(name_, kExistsReason);
    } else if (errno == ENAMETOOLONG) {
        // Refused now rather than at the final rename, after the whole file has been sent.
        fail(errno, display_);
    }
    if (partials == Partials::ResumeOwn) {
        ownPartials_ = findOwnPartials(
            folder_, leaf_, [&](int number) { return partName(leaf_, number); }, kMaxPartNumber);
        if (!ownPartials_.empty()) held_ = openOwnPartial(folder_, ownPartials_.front(), leaf_);
        if (held_ >= 0) {
            partLeaf_ = ownPartials_.front().leaf;
            return;
        }
    }
    createPartial();
}

void Destination::createPartial() {
    // A new file, never one that stands there already: whatever is at a name is not opened,
    // followed or truncated, and the next number is tried.
    // Open for reading too: the digest reads back what the file holds.
    for (int number = 0;; ++number) {
        partLeaf_ = partName(leaf_, number);
        file_ = ::openat(folder_, partLeaf_.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file_ >= 0) break;
        if (errno != EEXIST || number == kMaxPartNumber) fail(errno, partDisplayPath());
    }
    struct stat created {};
    if (::fstat(file_, &created) != 0) fail(errno, partDisplayPath());
    device_ = created.st_dev;
    inode_ = created.st_ino;
    markOwnPartial(file_, leaf_);
}

std::optional<std::uint64_t> Destination::heldLength() const {
    if (held_ < 0) return std::nullopt;
    return ownPartials_.front().length;
}

void Destination::startHeldDigest(std::uint64_t expected) {
    const std::uint64_t length = ownPartials_.front().length;
    digest_ = std::make_unique<FileDigest>(held_, std::max(expected, length), partDisplayPath(),
                                           FileDigest::Owner::MustNotWait);
    digest_->extendAhead(length);
}

std::optional<Sha256Digest> Destination::heldDigest() {
    if (!digest_) {
        throw platform::Error(
            platform::kObjectErrorBase,
            u"The digest of the partial file was not started: " + partDisplayPath(),
            std::u16string(kErrorSource));
    }
    return digest_->digestSoFar();
}

void Destination::resumeHeld(bool digesting) {
    if (!digesting) digest_.reset();
    const OwnPartial& held = ownPartials_.front();
    file_ = std::exchange(held_, -1);
    device_ = held.device;
    inode_ = resumedInode_ = held.inode;
    // Whatever it holds past the offer (nothing, unless someone wrote on meanwhile) goes.
    if (::ftruncate(file_, static_cast<off_t>(held.length)) != 0 ||
        ::lseek(file_, static_cast<off_t>(held.length), SEEK_SET) < 0)
        fail(errno, partDisplayPath());
    written_ = held.length;
}

void Destination::startOver() {
    digest_.reset();  // of the held file, not of the one written now
    ::close(std::exchange(held_, -1));
    createPartial();
}

void Destination::removeSuperseded() noexcept {
    for (const auto& partial : ownPartials_) {
        if (partial.inode != resumedInode_) removeOwnPartial(folder_, partial);
    }
    ownPartials_.clear();
}

std::u16string Destination::partDisplayPath() const {
    const auto slash = display_.find_last_of(u'/');
    const std::u16string folder =
        slash == std::u16string::npos ? u"" : display_.substr(0, slash + 1);
    return folder + platform::text::fromUtf8(partLeaf_);
}

void Destination::write(std::span<const std::uint8_t> bytes) {
    write(std::span(&bytes, 1));
}

void Destination::write(std::span<const std::span<const std::uint8_t>> pieces) {
    std::size_t done = 0;  // bytes of these pieces in the file
    for (const auto& piece : pieces) done += piece.size();
    if (const int error = platform::files::writeAllAt(file_, written_, pieces)) {
        // The pieces are in the partial file whole or not at all: a chunk's piece holds
        // exactly the bytes acknowledged, also when the disk fills in the middle of it.
        truncate(written_);
        fail(error, partDisplayPath());
    }
    written_ += done;
    if (digest_) digest_->extend(written_);
}

void Destination::truncate(std::uint64_t length) noexcept {
    if (file_ < 0) return;
    if (::ftruncate(file_, static_cast<off_t>(length)) == 0) {
        ::lseek(file_, static_cast<off_t>(length), SEEK_SET);
        written_ = std::min<std::uint64_t>(written_, length);
    }
}

void Destination::startDigest(std::uint64_t expected) {
    digest_ = std::make_unique<FileDigest>(file_, expected, partDisplayPath());
    digest_->extend(written_);
}

Sha256Digest Destination::finishDigest() {
    if (!digest_) startDigest(written_);
    return digest_->finish();
}

void Destination::commit() {
    // The finished file is no partial file of ours, whatever it is renamed to later.
    unmarkOwnPartial(file_);
    if (::fdatasync(file_) != 0) fail(errno, partDisplayPath());
    const int file = std::exchange(file_, -1);
    if (::close(file) != 0) fail(errno, partDisplayPath());
    // Only the file created for this transfer is renamed, not one put in its place since.
    struct stat now {};
    if (::fstatat(folder_, partLeaf_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        fail(errno, partDisplayPath());
    if (now.st_dev != device_ || now.st_ino != inode_) fail(ENOENT, partDisplayPath());
    renameIntoPlace();
    // The finished file replaces the partial files of earlier transfers of the name.
    removeSuperseded();
    ::close(std::exchange(folder_, -1));
    forgetCreatedFolders();  // they hold the file now
}

void Destination::renameIntoPlace() {
    if (replacing_ == Replacing::Allowed) {
        if (::renameat(folder_, partLeaf_.c_str(), folder_, leaf_.c_str()) != 0)
            fail(errno, display_);
        return;
    }
    // The name was free when the transfer was taken; whatever stands there now, a file the user
    // saved meanwhile or another receiver's, is not this transfer's to replace.
    const int error = renameWithoutReplacing(folder_, partLeaf_, leaf_, walk_);
    if (error == EEXIST) refuse(name_, kAppearedReason);
    if (error != 0) fail(error, display_);
}

void Destination::abandon() noexcept {
    closeAll();
}

void Destination::discard() noexcept {
    // Only the file created for this transfer is removed, not one put in its place since.
    struct stat now {};
    if (folder_ >= 0 && inode_ != 0 &&
        ::fstatat(folder_, partLeaf_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == device_ && now.st_ino == inode_) {
        ::unlinkat(folder_, partLeaf_.c_str(), 0);
    }
    removeCreatedFolders();
    closeAll();
}

}  // namespace skiffline
