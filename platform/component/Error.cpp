/*
 * Builds the exceptions that carry a failure to hosts, and holds the table that ties conventional
 * numbers to their texts. A system error code passes through fromErrno, which picks a number, then
 * standard, which looks up the description, and ends in the constructor, which composes the what()
 * text. The table is constant, so lookups share no mutable state.
 */
#include "platform/component/Error.h"

#include <cerrno>

#include "platform/text/Unicode.h"

namespace platform {
namespace {

struct StandardError {
    std::int32_t number;
    // Views a string literal, so standardDescription can hand it out without copying.
    std::u16string_view description;
};

// The classic run-time descriptions, kept verbatim because hosts compare them.
constexpr StandardError kStandardErrors[] = {
    {errc::kInvalidCall, u"Invalid procedure call or argument"},
    {errc::kOverflow, u"Overflow"},
    {errc::kOutOfMemory, u"Out of memory"},
    {errc::kSubscriptOutOfRange, u"Subscript out of range"},
    {errc::kDivisionByZero, u"Division by zero"},
    {errc::kTypeMismatch, u"Type mismatch"},
    {errc::kPrivateObjectReference,
     u"A property or method call cannot include a reference to a private object, either as an "
     u"argument or as a return value"},
    {errc::kBadFileName, u"Bad file name or number"},
    {errc::kFileNotFound, u"File not found"},
    {errc::kDeviceIo, u"Device I/O error"},
    {errc::kFileAlreadyExists, u"File already exists"},
    {errc::kDiskFull, u"Disk full"},
    {errc::kPermissionDenied, u"Permission denied"},
    {errc::kPathFileAccess, u"Path/File access error"},
    {errc::kPathNotFound, u"Path not found"},
    {errc::kCannotCreateObject, u"Component can't create object"},
    {errc::kNotSupported, u"Object doesn't support this property or method"},
    {errc::kArgumentNotOptional, u"Argument not optional"},
    {errc::kWrongArgumentCount, u"Wrong number of arguments or invalid property assignment"},
};

// Several codes can share one number: EACCES, EPERM and EROFS all give 70. A code not listed, 0
// included, falls back to 75, so there is always a number with a description.
std::int32_t numberForErrno(int systemError) {
    switch (systemError) {
        case ENOENT:
            return errc::kFileNotFound;
        case ENOTDIR:
            return errc::kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return errc::kPermissionDenied;
        case ENOSPC:
        case EDQUOT:
            return errc::kDiskFull;
        case EIO:
            return errc::kDeviceIo;
        case ENAMETOOLONG:
            return errc::kBadFileName;
        case EEXIST:
            return errc::kFileAlreadyExists;
        case ENOMEM:
            return errc::kOutOfMemory;
        default:
            return errc::kPathFileAccess;
    }
}

}  // namespace

// The base class is initialised first, so what() is composed from description and hint before they
// are moved into the members. With "Disk full" and the hint "Free some space", what() reads "Disk
// full: Free some space" while description() stays "Disk full".
Error::Error(std::int32_t number, std::u16string description, std::u16string source,
             std::u16string hint)
    : std::runtime_error(text::toUtf8(hint.empty() ? description : description + u": " + hint)),
      number_(number),
      description_(std::move(description)),
      source_(std::move(source)),
      hint_(std::move(hint)) {}

Error::~Error() = default;

// A number outside the table is kept, but its description is empty.
Error Error::standard(std::int32_t number, std::u16string source, std::u16string hint) {
    return Error(number, std::u16string(standardDescription(number)), std::move(source),
                 std::move(hint));
}

// Takes the code as an argument and does not read errno itself. ENOSPC, for example, becomes 61
// with "Disk full"; the hint stays empty.
Error Error::fromErrno(int systemError, std::u16string source) {
    return standard(numberForErrno(systemError), std::move(source));
}

std::u16string_view standardDescription(std::int32_t number) {
    for (const auto& e : kStandardErrors) {
        if (e.number == number) return e.description;
    }
    return {};
}

}  // namespace platform
