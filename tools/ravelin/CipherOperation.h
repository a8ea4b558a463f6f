#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/component/Dispatch.h"
#include "platform/component/Error.h"
#include "ravelin/FileLimits.h"
#include "ravelin/StreamedOperations.h"

namespace ravelin::cli {

enum class Direction { Encrypt, Decrypt };

// "-" for SOURCE or DEST: standard input or output.
inline constexpr std::string_view kStandardStream = "-";

// The operation failed without an error of the class: a Boolean file operation returned False,
// or the host could not read or write a stream.
class OperationFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class ReturnedFalse : public OperationFailed {
public:
    // `cause`: the error that made the class answer False, when it says (FileOperationFailure).
    ReturnedFalse(const std::string& what, std::optional<platform::Error> cause)
        : OperationFailed(what), cause_(std::move(cause)) {}
    const std::optional<platform::Error>& cause() const { return cause_; }

private:
    std::optional<platform::Error> cause_;
};

// The key as the operation takes it: the key argument of every call, or (--min-key-length) a
// key set once through Key with a minimum length, after which the calls take no key argument.
struct KeySetting {
    std::optional<std::u16string> text;   // nothing: the object's own key
    std::optional<std::int32_t> minimum;  // the MinKeyLength to set `text` with
};

// One object's encryption or decryption, driven through its type information, so every class is
// served the same way: its file operation where both ends are files and it has one; otherwise
// its byte operation, or else its string operation (bytes as text, one character per byte, as
// the classes' own string plumbing converts). Those run streamed when the class offers it
// (StreamedOperations), in memory when not, and in memory for small input and for a terminal.
class CipherOperation {
public:
    // Throws UsageError when the class has no operation of that direction.
    CipherOperation(platform::Dispatch& target, Direction direction, std::string progId);

    Direction direction() const { return direction_; }
    const std::string& progId() const { return progId_; }
    bool usesFileOperation(std::string_view source, std::string_view dest) const;
    // Throws UsageError when the class cannot serve these ends.
    void checkCanServe(std::string_view source, std::string_view dest) const;
    // The class's file operation takes Overwrite and so decides about an existing DEST itself.
    bool decidesOverwrite(std::string_view source, std::string_view dest) const;
    // DEST exists, and neither --overwrite nor the class's own Overwrite may replace it.
    bool refusesExistingDest(const std::string& source, const std::string& dest,
                             bool overwrite) const;

    // Throws UsageError when the class's Key takes no minimum length (--min-key-length).
    void checkKeyTakesMinimum() const;
    void useKey(const KeySetting& key);

    // Called with the percent of every Progress event the object raises.
    void onProgress(std::function<void(int percent)> handler);

    // SOURCE to DEST (either may be "-"), DEST replaced atomically. Decrypted text may go to a
    // terminal; binary output to one is refused with UsageError once it is known. Throws
    // platform::Error (the class's), OperationFailed.
    void run(const std::string& source, const std::string& dest, bool overwrite);

    // The largest source the class's format can hold in this direction, in bytes, when it says.
    std::optional<std::uint64_t> largestSource() const;

    // The in-memory road alone: the data as the byte (or string) operation leaves it.
    platform::ByteArray transform(platform::ByteArray data);
    // The same for the content of a regular file, the result handed to the sink: streamed when
    // the class can, in memory otherwise. Throws platform::Error, OperationFailed.
    void transformFile(const std::filesystem::path& source, ResultSink& result);
    // The bytes standard input held, for a progress display of it; cut off: it went on past the
    // class's limit and was not read to its end.
    std::uint64_t bytesRead() const { return bytesRead_; }
    bool inputCutOff() const { return inputCutOff_; }

private:
    const platform::MemberInfo* keyWithMinimum() const;
    void runFileOperation(const std::string& source, const std::string& dest, bool overwrite);
    void runStreamed(const std::string& source, const std::string& dest);
    void writeResult(const platform::ByteArray& data, const std::string& dest);

    platform::Dispatch& target_;
    Direction direction_;
    std::string progId_;
    const platform::MemberInfo* file_;
    const platform::MemberInfo* bytes_;
    const platform::MemberInfo* text_;
    StreamedOperations* streams_;
    std::optional<std::u16string> keyArgument_;
    std::function<void(int)> progress_;
    std::uint64_t bytesRead_ = 0;
    bool inputCutOff_ = false;
};

// Throws UsageError when DEST is something a regular file must not replace (a folder, a device,
// a pipe, a socket, a link to one of them or to nothing). "-" writes standard output.
void checkDestIsReplaceable(const std::string& dest);

// Throws UsageError when SOURCE exists and is not a regular file: a folder, a device or a pipe
// given as SOURCE is a mistake (and /dev/zero would never end). "-" reads standard input.
void checkSourceIsAFile(const std::string& source);

}  // namespace ravelin::cli
