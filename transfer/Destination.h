#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/Error.h"
#include "transfer/Digest.h"
#include "transfer/OwnPartial.h"

namespace skiffline {

// The refusal of a file the peer announced: the library's own error, with the reason in words
// ("it is larger than the receiver takes") for the sender.
class FileRefused : public platform::Error {
public:
    FileRefused(std::u16string_view name, std::u16string_view reason);
    const std::u16string& reason() const { return reason_; }

protected:
    FileRefused(std::u16string_view what, std::u16string_view name, std::u16string_view reason);

private:
    std::u16string reason_;
};

// The refusal of the name itself ("it leads out of the folder", "it already exists").
class NameRefused final : public FileRefused {
public:
    NameRefused(std::u16string_view name, std::u16string_view reason);
};

// The reasons of a name refused because a file stands there: when it is announced, and when
// the transfer ends.
inline constexpr std::u16string_view kExistsReason = u"it already exists";
inline constexpr std::u16string_view kAppearedReason =
    u"a file of that name appeared during the transfer";

// How deep and how long an announced name may be: enough for any tree a person sends, too little
// for a sender to bury the folder in thousands of nested folders.
inline constexpr std::size_t kMaxNameParts = 32;
inline constexpr std::size_t kMaxNameLength = 1024;  // bytes of UTF-8

// The name rule for paths that come from the peer: '/' and '\' both separate folders; refused
// are the empty name, absolute names, drive letters, empty components and components made only
// of dots and spaces ("." and ".." among them), control characters, and names of more than
// kMaxNameParts components or kMaxNameLength bytes. Returns the components, or throws
// NameRefused. Names that only look like others (a no-break space for a space, say) are taken as
// they are.
std::vector<std::string> safeComponents(std::u16string_view name);

// The free space a file of `size` bytes needs before it is taken: the size, and a margin for the
// file system's own records and for whatever else writes there meanwhile (1/64 of the size and
// 1 MiB more).
std::uint64_t spaceNeeded(std::uint64_t size);
// Why a file of `size` bytes is not taken into folder, or nothing: it is larger than maxSize (0:
// no limit), or the file system of folder has less free space than spaceNeeded(size). Asked
// before anything is created, so that a sender's announcement alone cannot fill the disk. held:
// the bytes of it a partial file there holds already, to be gone on with, so that only the rest
// must fit.
std::optional<std::u16string> sizeRefusal(const std::filesystem::path& folder, std::uint64_t size,
                                          std::uint64_t maxSize, std::uint64_t held = 0);

// The file a transfer writes: a partial file beside the destination while bytes arrive, renamed
// over the destination only when the transfer completes, so that an earlier file of that name
// survives a failed transfer and a partial one stays recognisable. The partial file is always
// one the receiver creates itself ("<name>.part", or "<name>.1.part" and so on when that name is
// taken): whatever stands at such a name, a user's file, a hard link or a symbolic link, is left
// alone, and only the file created for this transfer is renamed. The folders created for it are
// removed again when it is discarded.
//
// Asked to (Partials::ResumeOwn), a destination first looks for a partial file of its own that an
// earlier transfer of the name left (OwnPartial.h: a user's file of that name is never taken for
// one), and holds it: the transfer then goes on writing it (resumeHeld) or writes a new one
// (startOver). A partial file of ours that is not gone on with stays until the finished file
// replaces it: the commit removes those found, when they are still as they were found.
class Destination final {
public:
    // Walk::ByComponent is the fallback for kernels without openat2 (folders opened one at a
    // time) and without an exclusive rename (the commit links, then unlinks the partial file).
    enum class Walk { Kernel, ByComponent };
    // Whether the commit may replace a file that stands at the destination's name. Without it,
    // a file there is refused when the destination is made, and one that appears by the commit
    // (a user's, another receiver's) stays, and the commit fails with NameRefused.
    enum class Replacing { Allowed, Refused };
    // Whether a partial file of our own that an earlier transfer left may be gone on with.
    enum class Partials { New, ResumeOwn };

    Destination() = default;
    Destination(Destination&& other) noexcept;
    Destination& operator=(Destination&& other) noexcept;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    ~Destination();

    enum class Occupant { Nothing, Folder, Other };

    // A name announced by the peer, resolved beneath folder (empty: the current folder) without
    // following symbolic links; the subfolders it names that do not exist yet are created, with
    // the same confinement.
    static Destination beneath(const std::filesystem::path& folder, std::u16string_view name,
                               Walk walk = Walk::Kernel, Replacing replacing = Replacing::Allowed,
                               Partials partials = Partials::New);
    // What stands at the name beneath folder today, resolved as beneath() resolves it (a name
    // the rule refuses throws NameRefused) but without creating anything or following a link:
    // for hosts that decide whether to take the file.
    static Occupant occupantBeneath(const std::filesystem::path& folder, std::u16string_view name,
                                    Walk walk = Walk::Kernel);
    // The length of the partial file of our own that beneath() or at() would hold for the name
    // or the path today (0: none), found without creating anything; a name that cannot be
    // resolved has none.
    static std::uint64_t heldBeneath(const std::filesystem::path& folder, std::u16string_view name,
                                     Walk walk = Walk::Kernel) noexcept;
    static std::uint64_t heldAt(const std::filesystem::path& path) noexcept;
    // A path the host chose, used as it stands.
    static Destination at(const std::filesystem::path& path,
                          Replacing replacing = Replacing::Allowed,
                          Partials partials = Partials::New);

    bool isOpen() const { return file_ >= 0; }
    // The length of the partial file of our own that is held, while one is and neither
    // resumeHeld nor startOver has been called.
    std::optional<std::uint64_t> heldLength() const;
    // Starts the SHA-256 of the held partial file's heldLength bytes, on the digest's own threads
    // for a large file; expected: the length the file is to reach, for a digest that goes on
    // with it once it is gone on with.
    void startHeldDigest(std::uint64_t expected);
    // That digest once it is known, else nothing; fails when the bytes cannot be read back, or
    // their digest could not be started.
    std::optional<Sha256Digest> heldDigest();
    // The bytes of the partial file hashed so far.
    std::uint64_t digested() const { return digest_ ? digest_->hashed() : 0; }
    // From now on the held partial file is written on from its heldLength bytes; digesting: the
    // digest of the held bytes goes on as the partial file's, which they then begin.
    void resumeHeld(bool digesting = false);
    // From now on a new partial file is written; the held one stays as it is.
    void startOver();
    // From now on the partial file's SHA-256 is taken as it is written, of the bytes it holds;
    // expected is the length it is to reach.
    void startDigest(std::uint64_t expected);
    bool digesting() const { return digest_ != nullptr; }
    // Appends bytes to the partial file, whole or, on a failure, not at all.
    void write(std::span<const std::uint8_t> bytes);
    // Appends the pieces in order with as few system calls as the system allows; all of them
    // or, on a failure, none.
    void write(std::span<const std::span<const std::uint8_t>> pieces);
    // Cuts the partial file back to its first length bytes; a failure leaves it as it was.
    void truncate(std::uint64_t length) noexcept;
    // The digest of all the partial file holds, once every byte is written: read back now for
    // what was written before startDigest, or without it.
    Sha256Digest finishDigest();
    // Flushes, closes and renames the partial file over the destination.
    void commit();
    // Closes the partial file and leaves it on disk, in the folders created for it.
    void abandon() noexcept;
    // Closes the partial file and removes it, when it is still the one created for this
    // transfer, and the folders created for it that are empty; the file of the destination's
    // name stays as it was.
    void discard() noexcept;

    // For messages: the destination as the user would name it, and the partial file.
    const std::u16string& displayPath() const { return display_; }
    std::u16string partDisplayPath() const;

    // A folder created for the destination: its name in the folder open as parent.
    struct CreatedFolder {
        int parent = -1;
        std::string name;
        std::uint64_t device = 0, inode = 0;
    };

private:
    Destination(int folder, std::string leaf, std::u16string name, std::u16string display);
    void open(Partials partials);
    void createPartial();
    void removeSuperseded() noexcept;
    void renameIntoPlace();
    void removeCreatedFolders() noexcept;
    void forgetCreatedFolders() noexcept;
    void closeAll() noexcept;

    int folder_ = -1;  // the destination's own folder
    int file_ = -1;
    std::string leaf_;
    std::string partLeaf_;
    std::u16string name_;  // as refusals name it: the announced name, or the host's path
    std::u16string display_;
    std::uint64_t device_ = 0, inode_ = 0;  // of the partial file created
    std::uint64_t written_ = 0;             // bytes the partial file holds
    std::unique_ptr<FileDigest> digest_;
    Walk walk_ = Walk::Kernel;
    Replacing replacing_ = Replacing::Allowed;
    std::vector<CreatedFolder> created_;   // outermost first
    std::vector<OwnPartial> ownPartials_;  // of earlier transfers, found when it was made
    int held_ = -1;                        // the first of them, open, until it is decided on
    std::uint64_t resumedInode_ = 0;       // the one gone on with
};

}  // namespace skiffline
