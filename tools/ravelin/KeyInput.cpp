#include "tools/ravelin/KeyInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/component/Error.h"
#include "platform/component/Utf8.h"
#include "platform/text/Unicode.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/Literal.h"
#include "tools/common/Terminal.h"
#include "tools/common/UsageError.h"

namespace ravelin::cli {
namespace {

// Far more than any key; a larger file is not a key file (or is /dev/zero) and is refused
// before it fills the memory.
constexpr std::size_t kLargestKeyFile = std::size_t{1} << 20;

// The file's content; pipes and devices too (--key-file <(command)), read to their end.
std::string keyFileContent(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw tools::UsageError("cannot read the key file " + tools::shownName(path) + ": " +
                                std::strerror(errno));
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the read is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw tools::UsageError("cannot read the key file " + tools::shownName(path) + ": " +
                                    std::strerror(error));
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        // Tested after each piece, so an endless source stops at most one buffer beyond the limit.
        // A file of exactly 1 MiB still passes.
        if (content.size() > kLargestKeyFile) {
            ::close(fd);
            throw tools::UsageError("the key file " + tools::shownName(path) +
                                    " is over 1 MiB; a key file holds one key");
        }
    }
    ::close(fd);
    return content;
}

std::string fileKey(const std::string& path) {
    std::string key = keyFileContent(path);
    // Takes off one line break at most: "abc\r\n" gives "abc", while "abc\n\n" keeps one "\n" as
    // part of the key. A file holding only a line break gives an empty key, which readKey refuses.
    if (key.ends_with("\r\n"))
        key.resize(key.size() - 2);
    else if (key.ends_with('\n'))
        key.pop_back();
    return key;
}

std::string environmentKey(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // Only an unset variable is refused here; one set to nothing yields an empty key, for readKey
    // to refuse.
    if (!value)
        throw tools::UsageError("the environment variable " + tools::shownName(name) +
                                " is not set");
    return value;
}

std::string typedKey(bool confirm) {
    const auto key = tools::readHiddenLine("Key: ");
    if (!key) throw tools::UsageError("--ask-key needs a terminal to ask on");
    if (confirm) {
        const auto again = tools::readHiddenLine("Repeat the key: ");
        // Compares the optionals, so a second prompt that yields no line counts as a difference
        // too.
        if (again != key) throw tools::UsageError("the two keys typed differ");
    }
    return *key;
}

}  // namespace

std::optional<std::u16string> readKey(const KeyOptions& options, bool confirm) {
    std::string utf8;
    if (options.text)
        utf8 = *options.text;
    else if (options.file)
        utf8 = fileKey(*options.file);
    else if (options.envName)
        utf8 = environmentKey(*options.envName);
    else if (options.ask)
        utf8 = typedKey(confirm);
    else
        return std::nullopt;

    // An empty key argument leaves the class's key as it is, which is never what a user who
    // named a key meant.
    if (utf8.empty()) throw tools::UsageError("the key is empty");
    std::u16string key = platform::text::fromUtf8(utf8);
    try {
        platform::checkKeyFitsCodePage(key, u"ravelin");
    } catch (const platform::Error&) {
        throw tools::UsageError(
            "the key holds characters outside the Windows-1252 code page (or bytes that are not "
            "UTF-8); the classes would turn each of them into \"?\", which weakens the key");
    }
    return key;
}

}  // namespace ravelin::cli
