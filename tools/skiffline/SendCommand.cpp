#include "tools/skiffline/SendCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <utility>

#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "tools/common/Literal.h"
#include "tools/common/ProgressDisplay.h"
#include "tools/common/Terminal.h"
#include "tools/common/UsageError.h"
#include "tools/skiffline/Batch.h"
#include "tools/skiffline/Control.h"
#include "tools/skiffline/Failure.h"
#include "tools/skiffline/TransferRun.h"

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
    // stat follows symbolic links, so a link to a regular file passes both tests and a link to a
    // folder is reported as a folder.
    if (S_ISDIR(st.st_mode)) return {0, shownPath + ": is a folder"};
    if (!S_ISREG(st.st_mode)) return {0, shownPath + ": not a regular file"};
    // The open is only a trial, so that the system itself decides on read access; the descriptor
    // is closed again at once. O_NONBLOCK keeps it from hanging should the path have become a FIFO
    // since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {0, shownPath + ": no permission to read it"};
    ::close(fd);
    return {static_cast<std::uint64_t>(st.st_size), std::nullopt};
}

}  // namespace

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

namespace {

// How long the first retry of a refused connection waits, the longest wait between two, and how
// long a refused connection is tried again at most (or --timeout, when shorter): the receiver
// listens again within moments of the file before, and one that does not has gone (or takes
// one file only, as a receiver of the plain protocol does).
constexpr auto kFirstRetry = std::chrono::microseconds(200);
constexpr auto kLongestRetry = std::chrono::milliseconds(50);
constexpr auto kLongestRetrying = std::chrono::milliseconds(10000);

class Sender final {
public:
    Sender(const SendOptions& options, const std::string& localFile, std::u16string remote,
           std::uint64_t size, TransferRun& run, std::optional<BatchSlot> slot = {})
        : options_(options), remote_(std::move(remote)), size_(size), slot_(slot), run_(run) {
        run_.watch(*out_);
        out_->Connected.connect([this] { onConnected(); });
        out_->Transfered.connect([this](std::int32_t&, std::u16string&) { onTransfered(); });
        out_->SockError.connect([this](std::u16string& stats) { onSockError(stats); });
        out_->Canceled.connect([this] { onCanceled(); });
        out_->FileComplete.connect([this] { onComplete(); });
        out_->setLocalFile(fromUtf8(localFile));
        if (slot_) out_->setBatchPosition(slot_->index, slot_->count);
        out_->setRemoteFile(remote_);
        out_->setRemoteIP(fromUtf8(options.host));
        out_->setRemotePort(options.port);
        out_->setPacketSize(static_cast<std::int16_t>(options.packetSize));
        out_->setTimeLimit(timeLimitMs(options.timeoutSeconds));
        out_->setResuming(!options.noResume);
        out_->setRequireEncryption(options.requireEncryption);
        if (!options.expect.empty()) {
            out_->setExpectedReceiver(fromUtf8(options.expect));
        } else {
            out_->setKnownReceivers(out_->defaultKnownReceivers());
        }
        out_->NewReceiver.connect(
            [this](const std::u16string& key, bool& trusted) { trusted = trustNew(key); });
    }

    int run() {
        if (slot_ && slot_->index > 1) {
            const std::int32_t limit = timeLimitMs(options_.timeoutSeconds);
            retryUntil_ =
                std::chrono::steady_clock::now() +
                std::min(kLongestRetrying,
                         std::chrono::milliseconds(limit > 0 ? limit : kLongestRetrying.count()));
        }
        connect();
        return run_.exec();
    }

    bool receiverGone() const { return receiverGone_; }
    // Whether the file reached its announcement, and inside TLS.
    bool connected() const { return connected_; }
    bool encrypted() const { return encrypted_; }

private:
    void connect() {
        try {
            out_->Connect();
        } catch (const platform::Error& e) {
            run_.error(e);
            run_.finish(tools::kExitTransferFailed,
                        {target() + ": " + inWords(e.number()).value_or(toUtf8(e.description()))});
        }
    }

    // The receiver of a batch listens again once it has taken the file before; a connection it
    // refused meanwhile is tried again, sooner at first.
    bool retriedAfterRefusal() {
        if (!slot_ || slot_->index <= 1) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= retryUntil_) return false;
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(retryWait_),
                           Qt::PreciseTimer, [this] {
                               out_->Disconnect();
                               connect();
                           });
        retryWait_ = std::min<std::chrono::microseconds>(retryWait_ * 2, kLongestRetry);
        return true;
    }

    std::string target() const {
        return tools::shownName(options_.host) + " port " + std::to_string(options_.port);
    }
    std::uint64_t sent() const {
        const std::uint64_t chunk =
            static_cast<std::uint64_t>(options_.packetSize) - _FileOUT::kCodeMessageSize;
        return std::min(size_, out_->resumedAt() + chunks_ * chunk);
    }

    // Said once, when the data starts at what the receiver already held; those bytes show as
    // done, but the rate and the time left count only what is sent now.
    void noteResumed() {
        if (resumeNoted_ || out_->resumedAt() == 0) return;
        resumeNoted_ = true;
        run_.progress().countDoneBefore(out_->resumedAt());
        run_.note(aboutFile(resumedText(out_->resumedAt(), size_) +
                            ": the receiver holds the bytes before it, only the rest is sent"));
    }

    // A receiver not yet among the known ones: asked about on a terminal; without one it is
    // refused, since nothing would tell a receiver from someone between it and this side.
    bool trustNew(const std::u16string& key) {
        const std::string receiver = toUtf8(out_->knownReceiverName());
        const std::string file = toUtf8(out_->knownReceivers());
        if (!tools::isTerminal(stdin) || !tools::isTerminal(stderr)) {
            newRefused_ = true;
            run_.note("refused " + receiver + ": it is not a known receiver, and its key " +
                      toUtf8(key) +
                      " cannot be confirmed without a terminal. If that is the key the "
                      "receiver printed, send with --expect " +
                      toUtf8(key) + ", or once from a terminal to remember it in " +
                      tools::shownName(file));
            return false;
        }
        run_.progress().clear();
        std::cerr << "skiffline: " << receiver << " is not a known receiver. Its key is\n    "
                  << toUtf8(key)
                  << "\nCompare it with the key the receiver printed. Trust this receiver and "
                     "remember it in "
                  << tools::shownName(file) << "? [y/N] " << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
        const bool trusted = answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
        if (!trusted) newRefused_ = true;
        return trusted;
    }

    void onConnected() {
        connected_ = true;
        encrypted_ = out_->encrypted();
        if (!encrypted_) {
            run_.progress().setLabel(plainLabel(run_.progress().label()));
            if (!slot_ || !slot_->plainSaid)
                run_.note(
                    "the receiver cannot encrypt: the transfer is NOT ENCRYPTED "
                    "(--require-encryption refuses such a receiver)");
        }
        if (slot_) return;  // the batch's line runs across its files
        run_.progress().restart();
        run_.progress().setTotal(size_);
    }

    void onTransfered() {
        noteResumed();
        ++chunks_;
        run_.progress().update((slot_ ? slot_->bytesBefore : 0) + sent());
    }

    void onSockError(const std::u16string& stats) {
        // Every byte arrived, and the receiver said why it could not store them.
        if (!out_->CancelCode().empty())
            return run_.finish(tools::kExitTransferFailed, {whyCancelled()});
        const auto failure = errorOfStats(stats);
        if (!failure) return run_.finish(tools::kExitTransferFailed, {aboutFile(shown(stats))});
        const std::int32_t number = failure->number();
        if (number == kConnectionRefused && retriedAfterRefusal()) return;
        if (number == kPeerRefused) {
            // The command's own refusal of a new receiver has said why already.
            if (std::exchange(newRefused_, false))
                return run_.finish(tools::kExitCancelledOrRefused);
            run_.error(*failure);
            return run_.finish(tools::kExitCancelledOrRefused,
                               {aboutFile(target() + ": refused; nothing of the file was sent")});
        }
        receiverGone_ = number == kConnectionRefused || number == kHostNotFound;
        run_.error(*failure);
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
        run_.finish(tools::kExitTransferFailed, {aboutFile(line)});
    }

    void onCanceled() { run_.finish(tools::kExitCancelledOrRefused, {whyCancelled()}); }

    // Among the lines of a batch, each says which file it is about.
    std::string aboutFile(const std::string& line) const {
        return slot_ ? shown(remote_) + ": " + line : line;
    }

    // The receiver's reason, as a receiver of this library gives it with its cancel.
    std::string whyCancelled() const {
        if (run_.interrupted()) return "the transfer was cancelled";
        const std::u16string code = out_->CancelCode();
        const std::string text = shown(out_->CancelText());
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
        noteResumed();
        out_->Disconnect();
        if (slot_) return run_.finish(tools::kExitSucceeded);
        run_.progress().update(size_);
        // One line of what was done, for a person watching; scripts have the exit status.
        const bool watched = run_.progress().enabled();
        run_.finish(tools::kExitSucceeded,
                    {watched ? "sent " + shown(remote_) + " to " + target() + ": " +
                                   run_.progress().summary() + resumedNote() + verifiedNote() +
                                   (out_->encrypted() ? "" : "; not encrypted")
                             : std::string()});
    }

    std::string resumedNote() const {
        return out_->resumedAt() == 0 ? std::string()
                                      : "; " + resumedText(out_->resumedAt(), size_);
    }

    // The digest the receiver found in its copy, when it checked it.
    std::string verifiedNote() const {
        if (!out_->verified()) return {};
        return "; SHA-256 " + toUtf8(out_->digest()) + ", verified by the receiver";
    }

    const SendOptions& options_;
    std::u16string remote_;
    std::uint64_t size_;
    std::optional<BatchSlot> slot_;
    std::uint64_t chunks_ = 0;
    std::chrono::steady_clock::time_point retryUntil_;
    std::chrono::microseconds retryWait_ = kFirstRetry;
    bool receiverGone_ = false;
    bool connected_ = false;
    bool encrypted_ = false;
    bool resumeNoted_ = false;
    bool newRefused_ = false;  // a new receiver that was not trusted, and the user told why
    TransferRun& run_;
    Control<_FileOUT> out_{"Skiffline.FileOUT"};
};

// Whether text is a key's fingerprint as the sending control reads one: it refuses any other.
bool isFingerprint(const std::string& text) {
    Control<_FileOUT> probe{"Skiffline.FileOUT"};
    try {
        probe->setExpectedReceiver(fromUtf8(text));
        return true;
    } catch (const platform::Error&) {
        return false;
    }
}

}  // namespace

int sendFile(const SendOptions& options) {
    if (!options.expect.empty() && !isFingerprint(options.expect)) {
        throw tools::UsageError("--expect " + tools::shownToken(options.expect, true) +
                                " is not a fingerprint: 52 letters and digits, as `skiffline "
                                "receive` prints its key");
    }
    if (!isOneFileForm(options.paths, options.batch)) return sendBatch(options);
    const std::string& localFile = options.paths.front();
    const std::string remoteFile = options.paths.size() > 1 ? options.paths[1] : std::string();
    const LocalFile local = examine(localFile);
    if (local.problem) {
        std::cerr << "skiffline: " << *local.problem << std::endl;
        return tools::kExitUsage;
    }
    const std::u16string remote =
        fromUtf8(remoteFile.empty() ? fs::path(localFile).filename().string() : remoteFile);
    if (const auto problem = remoteNameProblem(remote)) {
        std::cerr << "skiffline: " << *problem << std::endl;
        return tools::kExitUsage;
    }
    TransferRun run(options.events, options.reportLog);
    Sender sender(options, localFile, remote, local.size, run);
    return sender.run();
}

SentFile sendOne(const SendOptions& options, const std::string& localFile,
                 const std::u16string& remote, std::uint64_t size, TransferRun& run,
                 const BatchSlot& slot) {
    Sender sender(options, localFile, remote, size, run, slot);
    const int status = sender.run();
    return {status, sender.receiverGone(), sender.connected(), sender.encrypted()};
}

}  // namespace skiffline::cli
