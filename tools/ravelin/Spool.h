#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/component/Variant.h"
#include "platform/files/Files.h"

namespace ravelin::cli {

// Standard input taken whole, for operations that need its length before they start: in memory
// up to kInMemory bytes, beyond that in a temporary file of its own (removed with the spool), so
// that input of any size costs the same memory.
class Spool {
public:
    static constexpr std::size_t kInMemory = 16u << 20;

    Spool();  // reads all of standard input; throws std::runtime_error when it cannot
    // The input when it fitted in memory; otherwise the path of the file holding it.
    std::optional<platform::ByteArray>& bytes() { return bytes_; }
    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }

private:
    std::optional<platform::ByteArray> bytes_;
    platform::files::Descriptor file_;
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
};

// A folder of its own under the temporary folder, removed with everything in it when the scope
// ends: where a file operation writes a result that then goes to standard output.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The file's bytes to standard output, a piece at a time.
void copyToStandardOutput(const std::filesystem::path& file);

}  // namespace ravelin::cli
