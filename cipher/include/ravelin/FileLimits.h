#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/component/Error.h"

namespace ravelin {

// The largest source, in bytes, that a class's file operations take: its format records a length
// in a signed 32-bit field, so a longer source is refused before anything of it is read. A C++
// interface only (no part of the type library), for hosts that want to say why a file was
// refused. Classes that do not offer it take sources of any length.
class FileLimits {
public:
    // The name platform::queryInterface asks the object for.
    static constexpr std::string_view kInterfaceName = "ravelin::FileLimits";
    // No limit: a source of any length is taken.
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    // The longest source EncryptFile takes, in bytes.
    virtual std::uint64_t largestSourceToEncrypt() const = 0;
    // The longest source DecryptFile takes, in bytes.
    virtual std::uint64_t largestSourceToDecrypt() const = 0;

protected:
    ~FileLimits() = default;
};

// Why the last file operation of a class whose file operations answer with a Boolean answered
// False: the error that stopped it (a destination that could not be written, a disk that was
// full), or nothing when it was refused for a reason of its own (a source that does not exist,
// an existing destination without Overwrite, data its format refuses). A C++ interface only,
// like FileLimits, for hosts that want to say why.
class FileOperationFailure {
public:
    // The name queryInterface knows this interface by.
    static constexpr std::string_view kInterfaceName = "ravelin::FileOperationFailure";

    // The error that made the last file operation answer False, or nothing.
    virtual const std::optional<platform::Error>& lastFileFailure() const = 0;

protected:
    ~FileOperationFailure() = default;
};

}  // namespace ravelin
