#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace skiffline {

// The files a side keeps of its own (its key, the receivers it knows) and the lists a user
// names: read bounded, never through a link where the file is private, written whole through a
// temporary beside it so that no reader ever sees half a file. Every failure names the path.
class FileTrouble : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $XDG_CONFIG_HOME/skiffline, or ~/.config/skiffline when XDG_CONFIG_HOME is unset or not
// absolute.
std::filesystem::path configFolder();

// A private file's bytes, or nothing when there is none. Refused with FileTrouble: a symbolic
// link, anything but a regular file, a file of another user, one that group or others may read
// or write (more open than 0600), and one larger than maxBytes.
std::optional<std::string> readPrivateFile(const std::filesystem::path& path, std::size_t maxBytes);

// A list the user named on the command line: a regular file (links followed: the user chose
// it) of at most maxBytes.
std::string readNamedFile(const std::filesystem::path& path, std::size_t maxBytes);

// Writes a private file (mode 0600) whole: its folder is made (mode 0700) when missing, the
// bytes go to a new temporary beside it, and that is then renamed over the file (replace) or
// linked to its name only if there is none (!replace: false when one was there first, which is
// then left as it was). A link or a non-regular file at the path is never replaced.
bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes, bool replace);

}  // namespace skiffline
