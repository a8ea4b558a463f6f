#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/Error.h"

namespace skiffline {

// The refusal of a name from the peer: the library's own error, with the reason in words ("it
// leads out of the folder") for the sender.
class NameRefused final : public platform::Error {
public:
    NameRefused(std::u16string_view name, std::u16string_view reason);
    const std::u16string& reason() const { return reason_; }

private:
    std::u16string reason_;
};

// The name rule for paths that come from the peer: '/' and '\' both separate folders; refused
// are the empty name, absolute names, drive letters, empty components and components made only
// of dots and spaces ("." and ".." among them), and control characters. Returns the components,
// or throws NameRefused. Names that only look like others (a no-break space for a space, say)
// are taken as they are.
std::vector<std::string> safeComponents(std::u16string_view name);

// The file a transfer writes: a partial file beside the destination while bytes arrive, renamed
// over the destination only when the transfer completes, so that an earlier file of that name
// survives a failed transfer and a partial one stays recognisable. The partial file is always
// one the receiver creates itself ("<name>.part", or "<name>.1.part" and so on when that name is
// taken): whatever stands at such a name, a user's file, a hard link or a symbolic link, is left
// alone, and only the file created for this transfer is renamed.
class Destination final {
public:
    enum class Walk { Kernel, ByComponent };

    Destination() = default;
    Destination(Destination&& other) noexcept;
    Destination& operator=(Destination&& other) noexcept;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    ~Destination();

    enum class Occupant { Nothing, Folder, Other };

    // A name announced by the peer, resolved beneath folder (empty: the current folder) without
    // following symbolic links; the subfolders it names that do not exist yet are created, with
    // the same confinement. Walk::ByComponent is the fallback for kernels without openat2.
    static Destination beneath(const std::filesystem::path& folder, std::u16string_view name,
                               Walk walk = Walk::Kernel);
    // What stands at the name beneath folder today, resolved as beneath() resolves it (a name
    // the rule refuses throws NameRefused) but without creating anything or following a link:
    // for hosts that decide whether to take the file.
    static Occupant occupantBeneath(const std::filesystem::path& folder, std::u16string_view name,
                                    Walk walk = Walk::Kernel);
    // A path the host chose, used as it stands.
    static Destination at(const std::filesystem::path& path);

    bool isOpen() const { return file_ >= 0; }
    void write(std::span<const std::uint8_t> bytes);
    // Flushes, closes and renames the partial file over the destination.
    void commit();
    // Closes the partial file and leaves it on disk.
    void abandon() noexcept;
    // Closes the partial file and removes it, when it is still the one created for this
    // transfer; the file of the destination's name stays as it was.
    void discard() noexcept;

    // For messages: the destination as the user would name it, and the partial file.
    const std::u16string& displayPath() const { return display_; }
    std::u16string partDisplayPath() const;

private:
    Destination(int folder, std::string leaf, std::u16string display);
    void open();
    void closeAll() noexcept;

    int folder_ = -1;  // the destination's own folder
    int file_ = -1;
    std::string leaf_;
    std::string partLeaf_;
    std::u16string display_;
    std::uint64_t device_ = 0, inode_ = 0;  // of the partial file created
};

}  // namespace skiffline
