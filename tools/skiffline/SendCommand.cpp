#include "tools/skiffline/SendCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "tools/common/Literal.h"
#include "tools/common/ProgressDisplay.h"
#include "tools/skiffline/Failure.h"
#include "tools/skiffline/TransferRun.h"
#include "transfer/FileOUT.h"
#include "transfer/Protocol.h"
#include "transfer/Transfer.h"

namespace skiffline::cli {
namespace {

namespace fs = std::filesystem;
using platform::text::fromUtf8;
using platform::text::toUtf8;

// What is wrong with LOCALFILE, found before anything connects; its size when nothing is.
struct LocalFile {
    std::uint64_t size = 0;
    std::optional<std::string> problem;
};

LocalFile examine(const std::string& path) {
    const std::string shownPath = tools::shownName(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {0, shownPath + (errno == ENOENT || errno == ENOTDIR ? ": no such file"
                                : errno == EACCES                   ? ": no permission to read it"
                                                  : std::string(": ") + std::strerror(errno))};
    }
    if (S_ISDIR(st.st_mode)) return {0, shownPath + ": is a folder"};
    if (!S_ISREG(st.st_mode)) return {0, shownPath + ": not a regular file"};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {0, shownPath + ": no permission to read it"};
    ::close(fd);
    return {static_cast<std::uint64_t>(st.st_size), std::nullopt};
}

// What keeps a name from travelling in an announcement, or nothing.
std::optional<std::string> remoteNameProblem(const std::u16string& name) {
    const std::string shownName = "the remote name " + tools::shownName(toUtf8(name));
    if (name.empty()) return std::string("the remote name is empty");
    if (name.find(u'\u00A7') != std::u16string::npos)
        return shownName + " holds the separator \u00A7, which ends a field of the announcement";
    if (!platform::text::fitsAnsi(name))
        return shownName + " has characters the transfer cannot carry (it carries Windows-1252)";
    return std::nullopt;
}

class Sender final {
public:
    Sender(const SendOptions& options, std::u16string remote, std::uint64_t size)
        : options_(options),
          remote_(std::move(remote)),
          size_(size),
          run_(options.events, options.reportLog) {
        run_.watch(out_);
        out_.Connected.connect([this] { onConnected(); });
        out_.Transfered.connect([this](std::int32_t&, std::u16string&) { onTransfered(); });
        out_.SockError.connect([this](std::u16string& stats) { onSockError(stats); });
        out_.Canceled.connect([this] { onCanceled(); });
        out_.FileComplete.connect([this] { onComplete(); });
        out_.setLocalFile(fromUtf8(options.localFile));
        out_.setRemoteFile(remote_);
        out_.setRemoteIP(fromUtf8(options.host));
        out_.setRemotePort(options.port);
        out_.setPacketSize(static_cast<std::int16_t>(options.packetSize));
        out_.setTimeLimit(timeLimitMs(options.timeoutSeconds));
    }

    int run() {
        try {
            out_.Connect();
        } catch (const platform::Error& e) {
            run_.error(e);
            run_.finish(tools::kExitTransferFailed,
                        {target() + ": " + inWords(e.number()).value_or(toUtf8(e.description()))});
        }
        return run_.exec();
    }

private:
    std::string target() const {
        return tools::shownName(options_.host) + " port " + std::to_string(options_.port);
    }
    std::uint64_t sent() const {
        const std::uint64_t chunk =
            static_cast<std::uint64_t>(options_.packetSize) - protocol::kCodeMessageSize;
        return std::min(size_, chunks_ * chunk);
    }

    void onConnected() {
        run_.progress().restart();
        run_.progress().setTotal(size_);
    }

    void onTransfered() {
        ++chunks_;
        run_.progress().update(sent());
    }

    void onSockError(const std::u16string& stats) {
        // Every byte arrived, and the receiver said why it could not store them.
        if (!out_.CancelCode().empty())
            return run_.finish(tools::kExitTransferFailed, {whyCancelled()});
        const auto failure = errorOfStats(stats);
        if (!failure) return run_.finish(tools::kExitTransferFailed, {shown(stats)});
        run_.error(*failure);
        const std::int32_t number = failure->number();
        std::string line;
        if (number == kHostNotFound) {
            line = tools::shownName(options_.host) + ": no such host";
        } else if (number == kTimeLimitError) {
            line = target() + ": gave up after " + shownSeconds(options_.timeoutSeconds) +
                   " without an answer from the receiver (--timeout sets the limit)";
        } else if (number == kClosedByPeer) {
            line = target() + ": the receiver closed the connection " +
                   (chunks_ == 0 ? std::string("before it took the file")
                                 : "after " + tools::formatBytes(sent()) + " of " +
                                       tools::formatBytes(size_) + " were sent");
        } else {
            line = target() + ": " + inWords(number).value_or(toUtf8(failure->description()));
        }
        run_.finish(tools::kExitTransferFailed, {line});
    }

    void onCanceled() { run_.finish(tools::kExitCancelledOrRefused, {whyCancelled()}); }

    // The receiver's reason, as a receiver of this library gives it with its cancel.
    std::string whyCancelled() const {
        if (run_.interrupted()) return "the transfer was cancelled";
        const std::u16string code = out_.CancelCode();
        const std::string text = shown(out_.CancelText());
        const std::string name = shown(remote_);
        if (code == u"refused") return "the receiver refused the name " + name + ": " + text;
        if (code == u"failed") return "the receiver could not store " + name + ": " + text;
        if (code == u"protocol") return "the receiver took our bytes for a fault: " + text;
        if (code == u"timeout") return "the receiver gave up waiting: " + text;
        if (code == u"corrupt")
            return "the receiver's copy of " + name +
                   " does not match the file sent (its SHA-256 digest differs), so it was not "
                   "stored";
        if (code.empty() || code == u"cancelled") return "the receiver cancelled the transfer";
        return "the receiver cancelled the transfer (" + shown(code) + ": " + text + ")";
    }

    void onComplete() {
        out_.Disconnect();
        run_.progress().update(size_);
        // One line of what was done, for a person watching; scripts have the exit status.
        const bool watched = run_.progress().enabled();
        run_.finish(tools::kExitSucceeded,
                    {watched ? "sent " + shown(remote_) + " to " + target() + ": " +
                                   run_.progress().summary() + verifiedNote()
                             : std::string()});
    }

    // The digest the receiver found in its copy, when it checked it.
    std::string verifiedNote() const {
        if (!out_.verified()) return {};
        return "; SHA-256 " + toUtf8(out_.digest()) + ", verified by the receiver";
    }

    const SendOptions& options_;
    std::u16string remote_;
    std::uint64_t size_;
    std::uint64_t chunks_ = 0;
    FileOUT out_;
    TransferRun run_;
};

}  // namespace

int sendFile(const SendOptions& options) {
    const LocalFile local = examine(options.localFile);
    if (local.problem) {
        std::cerr << "skiffline: " << *local.problem << std::endl;
        return tools::kExitUsage;
    }
    const std::u16string remote =
        fromUtf8(options.remoteFile.empty() ? fs::path(options.localFile).filename().string()
                                            : options.remoteFile);
    if (const auto problem = remoteNameProblem(remote)) {
        std::cerr << "skiffline: " << *problem << std::endl;
        return tools::kExitUsage;
    }
    Sender sender(options, remote, local.size);
    return sender.run();
}

}  // namespace skiffline::cli
