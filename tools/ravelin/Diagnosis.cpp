#include "tools/ravelin/Diagnosis.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <new>

#include "platform/text/Unicode.h"
#include "tools/common/Literal.h"

namespace ravelin::cli {
namespace {

namespace fs = std::filesystem;
namespace errc = platform::errc;

// DS2 counts its key with a signed 16-bit index.
constexpr std::size_t kLongestKeyOfEveryClass = 32768;

// The errors of opening, reading and writing files, which name the path in their source.
constexpr std::int32_t kFileErrors[] = {
    errc::kBadFileName, errc::kFileNotFound,     errc::kDeviceIo,       errc::kFileAlreadyExists,
    errc::kDiskFull,    errc::kPermissionDenied, errc::kPathFileAccess, errc::kPathNotFound};

bool isFileError(std::int32_t number) {
    return std::ranges::find(kFileErrors, number) != std::end(kFileErrors);
}

// Does not follow links, so a dangling link counts as existing. A path that cannot be examined,
// say for lack of permission, has the type none rather than not_found and counts as existing too.
bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A bare name such as "out.bin" has no parent path, and an empty path could not be tested as a
// folder.
fs::path folderOf(const std::string& file) {
    const fs::path path(file);
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

std::string at(const std::string& path, bool isSource, const std::string& reason) {
    return shownPath(path, isSource) + ": " + reason;
}

// A destination that cannot be written, named by what is wrong with it.
std::optional<std::string> destinationCause(const FailedOperation& o, bool classDecided) {
    const fs::path folder = folderOf(o.dest);
    const std::string folderName = folder.string();
    // The folder comes first because the later tests mean something only once it is there.
    if (!isFolder(folder)) return at(folderName, false, "no such folder");
    if (isFolder(o.dest)) return at(o.dest, false, "is a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return at(folderName, false, "no permission to write in this folder");
    }
    // Asked only when the class returned False without an error, since an error already says more
    // than the mere presence of the file.
    if (classDecided && exists(o.dest) && !o.overwrite) {
        return at(o.dest, false, "exists; give --overwrite to replace it");
    }
    return std::nullopt;
}

}  // namespace

std::string shownPath(const std::string& path, bool isSource) {
    if (path == kStandardStream) return isSource ? "standard input" : "standard output";
    return tools::shownName(path);
}

std::optional<std::string> likelyCause(const std::optional<platform::Error>& error,
                                       const FailedOperation& o) {
    const bool decrypting = o.direction == Direction::Decrypt;
    const std::int32_t number = error ? error->number() : 0;
    const bool fromSource = o.source != kStandardStream;
    const bool toFile = o.dest != kStandardStream;

    // Longer than the class's format can hold: refused before it was read.
    if (o.sourceSize && o.largestSource && *o.sourceSize > *o.largestSource) {
        return at(o.source, true,
                  (o.sourceCutOff ? "" : std::to_string(*o.sourceSize) + " bytes, ") +
                      "more than the " + std::to_string(*o.largestSource) +
                      " bytes this class can " + (decrypting ? "decrypt" : "encrypt"));
    }
    // What wrong keys and damaged frames give in practice.
    if (error && error->description().starts_with(u"Incorrect size descriptor")) {
        return at(o.source, true, "wrong key or damaged data");
    }
    if (fromSource && !exists(o.source)) return at(o.source, true, "no such file");
    if (error && fromSource && error->source() == platform::text::fromUtf8(o.source)) {
        return at(
            o.source, true,
            number == errc::kPermissionDenied ? "no permission to read it" : "cannot be read");
    }
    if (toFile && (!error || isFileError(number))) {
        if (auto cause = destinationCause(o, !error)) return cause;
        if (number == errc::kDiskFull) return at(folderOf(o.dest).string(), false, "disk full");
        // What the system said of writing it (a file-size limit, an I/O error).
        if (error && error->source() == platform::text::fromUtf8(o.dest) &&
            !error->hint().empty()) {
            return at(o.dest, false, "cannot be written: " + platform::text::toUtf8(error->hint()));
        }
    }
    if (number == errc::kSubscriptOutOfRange) {
        if (decrypting) return at(o.source, true, "the ciphertext is truncated");
        if (o.keyLength == 0) return "the class has no key to encrypt with; give a key option";
    }
    if ((!error || number == errc::kOverflow) && o.keyLength > kLongestKeyOfEveryClass) {
        return "a key over 32768 bytes, more than this class takes";
    }
    if (!error && decrypting) {
        return at(o.source, true, "wrong key or damaged data, or not made by this class");
    }
    return std::nullopt;
}

std::string failureReport(std::exception_ptr failure, const FailedOperation& o,
                          std::string_view lead) {
    const std::string ours = lead.empty() ? "ravelin: " : std::string(lead);
    std::string report;
    std::optional<std::string> cause;
    try {
        std::rethrow_exception(failure);
    } catch (const platform::Error& e) {
        report = std::string(lead) + tools::formatError(e) + "\n";
        cause = likelyCause(e, o);
    } catch (const ReturnedFalse& e) {
        report = ours + e.what() + "\n";
        // A file error is said as the classes that raise it say it; the others' reasons (a
        // frame that does not fit, a key too long) are the class's own, guessed as before.
        const auto& why = e.cause();
        cause = likelyCause(why && isFileError(why->number()) ? why : std::nullopt, o);
    } catch (const OperationFailed& e) {
        report = ours + e.what() + "\n";
    } catch (const std::bad_alloc&) {
        report = std::string(lead) +
                 tools::formatError(platform::Error::standard(errc::kOutOfMemory)) + "\n";
    }
    if (cause) report += "ravelin: " + *cause + "\n";
    return report;
}

}  // namespace ravelin::cli
