#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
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

// Replaces (or creates) the file with exactly these bytes by writing a temporary file in the
// same folder and renaming it over the destination, so a failure never leaves the destination
// half written or lost, even when it is also the source that was read.
void replaceFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
inline void replaceFile(const std::filesystem::path& path, const Bytes& data) {
    replaceFile(path, data.data(), data.size());
}

}  // namespace platform::files
