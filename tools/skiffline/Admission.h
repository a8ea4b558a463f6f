#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/component/Error.h"

namespace skiffline {
class _FileIN;
}

// What the receiving command takes from a sender: the controls' own name rule (a name that
// leaves the folder, directly or through a link) and size rule (more than the folder's free
// space holds), and the command's rules on top of them, which keep a careless receive from
// replacing a user's files: an existing file is replaced only with --overwrite, hidden names
// (.ssh/authorized_keys, .bashrc) are taken only with --allow-hidden, and --max-size bounds
// the size.
namespace skiffline::cli {

struct AdmissionRules {
    bool overwrite = false;
    bool allowHidden = false;
    std::uint64_t maxSize = 0;  // 0: no limit but the free space
};

struct Refusal {
    std::u16string reason;  // for the sender, in words: "it already exists"
    std::string detail;     // for the user: "in/notes.txt already exists; --overwrite replaces it"
};

// Why the name announced by the sender is refused beneath the receiver's folder, or nothing when
// it is taken. What cannot be decided without storing (a folder that cannot be made, a disk that
// is full) is left to the control, which reports it.
std::optional<Refusal> refusalOf(const _FileIN& receiver, std::u16string_view name,
                                 const AdmissionRules& rules);

// Why a file of the announced size is refused into the receiver's folder, or nothing when it is
// taken; the receiver's maxSize is rules.maxSize.
std::optional<Refusal> sizeRefusalOf(const _FileIN& receiver, std::uint64_t size,
                                     const AdmissionRules& rules);

// Where a name that refusalOf() took is stored, for messages: "in/sub/notes.txt".
std::filesystem::path destinationOf(const _FileIN& receiver, std::u16string_view name);

// Why the announced size is no size, or nothing: "the announced size "-5" is not a number of
// bytes".
std::optional<std::string> sizeFault(std::u16string_view size);

// The command's refusal of an announced file, in the form of the controls' own: "Refused file
// name "NAME": REASON" for its name, "Refused file "NAME": REASON" for its size.
platform::Error nameRefused(std::u16string_view name, std::u16string_view reason);
platform::Error fileRefused(std::u16string_view name, std::u16string_view reason);

}  // namespace skiffline::cli
