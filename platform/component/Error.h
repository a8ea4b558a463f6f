#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/component/Export.h"

namespace platform {

// The automation object-error base: the number every library-specific error carries.
inline constexpr std::int32_t kObjectErrorBase = -2147221504;

// Conventional error numbers that pass through the layer unchanged.
namespace errc {
inline constexpr std::int32_t kInvalidCall = 5;
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kOutOfMemory = 7;
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kDivisionByZero = 11;
inline constexpr std::int32_t kTypeMismatch = 13;
inline constexpr std::int32_t kPrivateObjectReference = 98;
inline constexpr std::int32_t kBadFileName = 52;
inline constexpr std::int32_t kFileNotFound = 53;
inline constexpr std::int32_t kFileAlreadyExists = 58;
inline constexpr std::int32_t kDiskFull = 61;
inline constexpr std::int32_t kPermissionDenied = 70;
inline constexpr std::int32_t kPathFileAccess = 75;
inline constexpr std::int32_t kPathNotFound = 76;
inline constexpr std::int32_t kDeviceIo = 57;
inline constexpr std::int32_t kCannotCreateObject = 429;
inline constexpr std::int32_t kNotSupported = 438;
inline constexpr std::int32_t kArgumentNotOptional = 449;
inline constexpr std::int32_t kWrongArgumentCount = 450;
}  // namespace errc

// A failure as hosts see it: number, description and source, thrown as an exception and handed
// to hosts unchanged. Where the layer knows what the user can do about a failure, a hint says it
// (the number and description stay the conventional ones, since hosts compare them); what()
// gives the description followed by the hint, in UTF-8.
class PLATFORM_EXPORT Error : public std::runtime_error {
public:
    // An error of that number and description, raised by source, with a hint for the user (or
    // none).
    Error(std::int32_t number, std::u16string description, std::u16string source = {},
          std::u16string hint = {});
    // Out of line, so that the class's virtual table lives in this layer alone: an error thrown
    // by a component library stays usable after that library is unloaded.
    ~Error() override;

    // A general error with its conventional description ("Type mismatch" for 13, ...).
    static Error standard(std::int32_t number, std::u16string source = {},
                          std::u16string hint = {});
    // A general file error chosen from the system's error code.
    static Error fromErrno(int systemError, std::u16string source = {});

    // The error's number: 13, 429, -2147221504 ...
    std::int32_t number() const noexcept { return number_; }
    // Its description: "Type mismatch" ...
    const std::u16string& description() const noexcept { return description_; }
    // What raised it: for the cipher library's own errors the class's identifier.
    const std::u16string& source() const noexcept { return source_; }
    // What the user can do about it, or empty.
    const std::u16string& hint() const noexcept { return hint_; }

private:
    std::int32_t number_;
    std::u16string description_;
    std::u16string source_;
    std::u16string hint_;
};

// The conventional description of a general error number; empty when the number has none.
PLATFORM_EXPORT std::u16string_view standardDescription(std::int32_t number);

}  // namespace platform
