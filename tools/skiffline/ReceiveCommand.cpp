#include "tools/skiffline/ReceiveCommand.h"

#include <unistd.h>

#include <QHostAddress>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>

#include "platform/text/Unicode.h"
#include "tools/common/Literal.h"
#include "tools/common/ProgressDisplay.h"
#include "tools/common/Terminal.h"
#include "tools/common/UsageError.h"
#include "tools/skiffline/Admission.h"
#include "tools/skiffline/Batch.h"
#include "tools/skiffline/ByteSize.h"
#include "tools/skiffline/Control.h"
#include "tools/skiffline/Failure.h"
#include "tools/skiffline/PeerFilter.h"
#include "tools/skiffline/TransferRun.h"

namespace skiffline::cli {
namespace {

namespace fs = std::filesystem;
using platform::text::fromUtf8;
using platform::text::toUtf8;

// How long the receiver waits for a sender of a batch to close the connection of a file it has
// stored, before it closes it itself and listens for the next.
constexpr std::chrono::milliseconds kCloseWait{200};

// What is wrong with --dir, found before anything listens.
std::optional<std::string> folderProblem(const fs::path& folder) {
    const std::string shownFolder = tools::shownName(folder.string());
    // With an error code, status() does not throw; a missing path yields a status for which
    // exists() is false.
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status)) return shownFolder + ": no such folder";
    if (!fs::is_directory(status)) return shownFolder + ": not a folder";
    // Creating a file in a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return shownFolder + ": no permission to write in this folder";
    return std::nullopt;
}

// The file bytes that have arrived, for the progress line. The control reports whole percents
// of the size; the bytes that came on the socket (messages and their codes, and chunks not yet
// written) say more, within the percent's bounds.
std::uint64_t estimateDone(std::uint64_t arrived, std::int32_t percent, std::uint64_t size) {
    // One percent of the size. For 1000 bytes at 40 percent the bounds are 395 and 405: 500
    // arrived bytes count as 405, 300 as 395, and 398 stays.
    const double exact = static_cast<double>(size) / 100.0;
    const auto lower = static_cast<std::uint64_t>(std::max(0.0, (percent - 0.5) * exact));
    const auto upper = static_cast<std::uint64_t>(std::min<double>(size, (percent + 0.5) * exact));
    // clamp() requires its lower bound not to exceed the upper. At 101 percent of 1000 bytes lower
    // would be 1005 while upper stops at 1000, hence the min().
    return std::clamp(arrived, std::min(lower, upper), upper);
}

std::string bytesText(std::uint64_t bytes) {
    return bytes < 1024 ? std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes")
                        : tools::formatBytes(bytes) + ", " + std::to_string(bytes) + " bytes";
}

// Where the receiver listens, after the port on its first line: "at 127.0.0.1".
std::string listeningAt(const std::string& bind) {
    if (!bind.empty()) return "at " + tools::shownName(bind);
    return "at every address of this machine (--bind narrows it)";
}

// The reason of a refusal that the control raised as its failure: what follows the quoted name.
std::u16string refusalReason(const std::u16string& description) {
    const std::size_t at = description.rfind(u"\": ");
    return at == std::u16string::npos ? description : description.substr(at + 3);
}

class Receiver final {
public:
    Receiver(const ReceiveOptions& options, PeerFilter filter, std::uint64_t maxSize)
        : options_(options),
          filter_(std::move(filter)),
          rules_{options.overwrite, options.allowHidden, maxSize},
          run_(options.events, options.reportLog),
          session_(options.keepListening) {
        run_.watch(*in_);
        in_->Connected.connect([this] { onConnected(); });
        in_->Transfered.connect(
            [this](std::int32_t& percent, std::u16string&) { onTransfered(percent); });
        in_->SockError.connect([this](std::u16string& stats) { onSockError(stats); });
        in_->Canceled.connect([this] { onCanceled(); });
        in_->FileComplete.connect([this] { onComplete(); });
        in_->setPeerFilter([this](const std::u16string& address) { return accepts(address); });
        relisten_.setSingleShot(true);
        relisten_.setInterval(0);
        QObject::connect(&relisten_, &QTimer::timeout, [this] { listenAgain(); });
        comeBack_.setSingleShot(true);
        QObject::connect(&comeBack_, &QTimer::timeout, [this] { onSenderLate(); });
        in_->setKeepPartial(options.keepPartial);
        in_->setOverwrite(options.overwrite);
        in_->setMaxSize(maxSize);
        in_->setLocalFolder(fromUtf8(options.folder));
        in_->setLocalIP(fromUtf8(options.bind));
        in_->setLocalPort(options.port);
        in_->setTimeLimit(timeLimitMs(options.timeoutSeconds));
        in_->setAllowedSenders(fromUtf8(options.allowFile));
        in_->setRequireEncryption(options.requireEncryption);
    }

    int run() {
        try {
            in_->Listen();
        } catch (const platform::Error& e) {
            run_.error(e);
            const std::string where = (options_.bind.empty() ? std::string("every interface")
                                                             : tools::shownName(options_.bind)) +
                                      " port " + std::to_string(options_.port);
            run_.note(e.number() == kEncryptionFailed
                          ? toUtf8(e.description())
                          : "cannot listen on " + where + ": " +
                                inWords(e.number()).value_or(toUtf8(e.description())));
            return tools::kExitTransferFailed;
        }
        // The first line is exactly "listening on PORT": scripts read the port from it. Where
        // the receiver listens is said beside it to a user at a terminal.
        std::cout << "listening on " << in_->LocalPort() << std::endl;
        listening_ = true;
        // What a sender's user compares, or passes to --expect.
        run_.note("this receiver's key: " + toUtf8(in_->fingerprint()));
        if (tools::isTerminal(stderr)) run_.note("listening " + listeningAt(options_.bind));
        return run_.exec();
    }

private:
    std::string peer() const { return shown(in_->RemoteIP().toText()); }
    // A line about the transfer: it names the destination once the announcement was taken.
    std::string about(const std::string& what) const {
        return destination_.empty() ? what : destination_ + ": " + what;
    }

    // --from, and during a sender's batch that sender only.
    bool accepts(const std::u16string& address) {
        if (!filter_.empty() && !filter_.accepts(address)) {
            run_.note("turned away a connection from " + shown(address) + ": not among --from");
            return false;
        }
        const auto& batchPeer = session_.batchPeer();
        if (batchPeer && *batchPeer != address) {
            run_.note("turned away a connection from " + shown(address) + ": the batch of " +
                      shown(*batchPeer) + " is under way");
            return false;
        }
        return true;
    }

    void onConnected() {
        listening_ = false;
        comeBack_.stop();
        name_ = in_->LocalFile().toText();
        const std::string position = in_->batchCount() > 1
                                         ? "file " + std::to_string(in_->batchIndex()) + " of " +
                                               std::to_string(in_->batchCount())
                                         : std::string();
        run_.progress().setLabel(in_->encrypted() ? position : plainLabel(position));
        if (const auto refusal = refusalOf(*in_, name_, rules_)) {
            return refuse(nameRefused(name_, refusal->reason), *refusal,
                          "the name " + shown(name_));
        }
        const std::u16string sizeText = in_->FileSize().toText();
        if (const auto fault = sizeFault(sizeText)) {
            // The control takes the same size apart, fails and reports it: the line goes under
            // its error.
            expected_ = shown(name_) + " from " + peer() + ": " + *fault;
            return;
        }
        size_ = std::stoull(toUtf8(sizeText));
        if (const auto refusal = sizeRefusalOf(*in_, size_, rules_))
            return refuse(fileRefused(name_, refusal->reason), *refusal, shown(name_));
        destination_ = tools::shownName(destinationOf(*in_, name_).string());
        run_.note("receiving " + destination_ + " (" + bytesText(size_) + ") from " + peer() +
                  (in_->encrypted() ? ", the sender's key " + toUtf8(in_->peerFingerprint())
                                    : ", NOT ENCRYPTED: the sender cannot encrypt "
                                      "(--require-encryption refuses such a sender)"));
        run_.progress().restart();
        resumeCounted_ = false;
        run_.progress().setTotal(size_);
    }

    // Turns the announced file down before anything is opened, saying why on both sides.
    void refuse(const platform::Error& error, const Refusal& refusal, const std::string& what) {
        refused_ = true;
        run_.error(error);
        run_.note("refused " + what + " from " + peer() + ": " + refusal.detail);
        in_->Refuse(refusal.reason);
    }

    // What the receiver held and the sender did not send again shows as done, but the rate and
    // the time left count only what arrives now.
    void countResumedShare() {
        if (resumeCounted_ || in_->resumedAt() == 0) return;
        resumeCounted_ = true;
        run_.progress().countDoneBefore(in_->resumedAt());
    }

    void onTransfered(std::int32_t percent) {
        countResumedShare();
        arrived_ += static_cast<std::uint64_t>(in_->BPS());
        if (size_ > 0)
            run_.progress().update(estimateDone(in_->resumedAt() + arrived_, percent, size_));
    }

    void onSockError(const std::u16string& stats) {
        if (run_.finished()) return;  // the transfer has already ended, and said how
        const auto failure = errorOfStats(stats);
        if (failure) {
            run_.error(*failure);
        } else {
            run_.note(shown(stats));
        }
        const std::int32_t number = failure ? failure->number() : 0;
        if (number == kPeerRefused) {
            return ended(tools::kExitCancelledOrRefused,
                         "no transfer with " + peer() + ": " + toUtf8(failure->description()));
        }
        if (number == kEncryptionFailed) {
            return ended(tools::kExitTransferFailed,
                         "the encrypted connection with " + peer() +
                             " failed: " + toUtf8(failure->description()));
        }
        // A name the control itself refused (something changed since it was looked at) is a
        // refusal like the command's own.
        const bool refusal = number == platform::kObjectErrorBase &&
                             failure->description().starts_with(u"Refused file");
        const bool corrupt = number == platform::kObjectErrorBase &&
                             failure->description().starts_with(_FileIN::kCorruptCopy);
        std::string line;
        if (expected_) {
            line = *expected_;
        } else if (refusal) {
            const std::u16string reason = refusalReason(failure->description());
            const bool taken =
                reason == _FileIN::kExistsReason || reason == _FileIN::kAppearedReason;
            line = "refused " + shown(name_) + " from " + peer() + ": " + shown(reason) +
                   (taken ? "; --overwrite replaces it" : "");
        } else if (number == kTimeLimitError) {
            line = about("gave up after " + shownSeconds(options_.timeoutSeconds) +
                         " without progress from " + peer() + " (--timeout sets the limit)");
        } else if (number == kClosedByPeer) {
            line = destination_.empty()
                       ? peer() + " closed the connection before it announced a file"
                       : about("the sender closed the connection before the end");
        } else if (corrupt) {
            line = about(
                "the copy does not match the sender's file (its SHA-256 digest differs), "
                "so it was not stored and the file of that name is as it was");
        } else if (number == platform::kObjectErrorBase && !refusal) {
            line = about("the sender's bytes do not fit the protocol");
        } else if (failure) {
            line = about(inWords(number).value_or(toUtf8(failure->description())));
        }
        ended(refusal ? tools::kExitCancelledOrRefused : tools::kExitTransferFailed,
              line.empty() ? line : line + partialFileNote());
    }

    void onCanceled() {
        if (run_.finished()) return;
        // A signal while nothing was connected: there was no transfer to cancel.
        if (listening_ && run_.interrupted() && !session_.single({})) return endSession();
        if (refused_) return ended(tools::kExitCancelledOrRefused, {});
        // A sender of ours cancels before its announcement when it does not trust this side's
        // key: one connection refused, after which the receiver listens on as after any other.
        if (listening_ && !run_.interrupted())
            return ended(tools::kExitCancelledOrRefused,
                         peer() + " cancelled before it announced a file");
        ended(tools::kExitCancelledOrRefused,
              about(run_.interrupted() ? "the transfer was cancelled"
                                       : "the sender cancelled the transfer") +
                  partialFileNote());
    }

    void onComplete() {
        // A sender of ours with more files to send closes first once it hears the file is
        // stored, so that the closed connection's wait (TIME_WAIT) stays on its side: one kept
        // on the receiver's port for every file would make each new listening on the port look
        // through them all, and a batch slower with each file.
        if (in_->batchIndex() == in_->batchCount()) in_->Disconnect();
        countResumedShare();
        run_.progress().update(size_);
        const std::string verified =
            in_->verified() ? "; SHA-256 " + toUtf8(in_->digest()) + ", as the sender's" : "";
        const std::string resumed =
            in_->resumedAt() == 0 ? "" : "; " + resumedText(in_->resumedAt(), size_);
        ended(tools::kExitSucceeded, "received " + destination_ + ": " + run_.progress().summary() +
                                         resumed + verified +
                                         (in_->encrypted() ? "" : "; not encrypted"));
    }

    // A transfer is over: the command ends with it, or, within a sender's batch or with
    // --keep-listening, listens for the next once the control is done with this one.
    void ended(int status, const std::string& line) {
        const BatchPosition position{in_->batchIndex(), in_->batchCount()};
        if (session_.single(position)) return run_.finish(status, {line});
        if (!line.empty()) run_.note(line);
        std::string note;
        const std::string name = name_.empty() ? "a connection from " + peer() : shown(name_);
        const bool more = session_.ended(status, name, position, in_->RemoteIP().toText(), note);
        if (!note.empty()) run_.note(note);
        if (more && !run_.interrupted()) {
            closeWaitEnds_ = std::chrono::steady_clock::now() + kCloseWait;
            return relisten_.start();
        }
        endSession();
    }

    void listenAgain() {
        if (in_->GetState().toI32() == static_cast<std::int32_t>(SocketState::Connected) &&
            std::chrono::steady_clock::now() < closeWaitEnds_)
            return relisten_.start();  // the sender's close is on its way
        name_.clear();
        destination_.clear();
        size_ = arrived_ = 0;
        refused_ = false;
        expected_.reset();
        try {
            in_->Listen();
        } catch (const platform::Error& e) {
            run_.error(e);
            run_.note("cannot listen again: " +
                      inWords(e.number()).value_or(toUtf8(e.description())));
            session_.senderGone();
            return endSession();
        }
        listening_ = true;
        // A sender's batch that stops half-way must not keep the receiver for ever.
        if (session_.batchPeer() && options_.timeoutSeconds > 0)
            comeBack_.start(timeLimitMs(options_.timeoutSeconds));
    }

    void onSenderLate() {
        // A connection that has not announced its file yet is its own time limit's.
        if (!listening_ || !session_.batchPeer() ||
            in_->GetState().toI32() != static_cast<std::int32_t>(SocketState::Listening))
            return;
        run_.note("the sender did not come back for " + session_.expected() + " within " +
                  shownSeconds(options_.timeoutSeconds) + " (--timeout sets the limit)");
        session_.senderGone();
        if (!options_.keepListening) endSession();
    }

    void endSession() {
        comeBack_.stop();
        relisten_.stop();
        for (const std::string& line : session_.summary()) run_.note(line);
        run_.finish(session_.exitStatus());
    }

    // What became of the partial file of a transfer that did not complete.
    std::string partialFileNote() const {
        const std::u16string partial = in_->partialFile();
        if (partial.empty()) return {};
        std::error_code ec;
        const fs::path path(toUtf8(partial));
        // A corrupt copy's partial file stays, also without --keep-partial.
        const auto size = fs::file_size(path, ec);
        if (ec) return options_.keepPartial ? std::string() : "; the partial file was removed";
        return "; what arrived (" + bytesText(size) + ") is in " + tools::shownName(path.string());
    }

    const ReceiveOptions& options_;
    PeerFilter filter_;
    const AdmissionRules rules_;
    Control<_FileIN> in_{"Skiffline.FileIN"};
    TransferRun run_;
    std::u16string name_;
    std::string destination_;  // as messages show it, once the announcement was taken
    std::uint64_t size_ = 0;
    std::uint64_t arrived_ = 0;
    bool resumeCounted_ = false;
    bool refused_ = false;
    std::optional<std::string> expected_;  // the line under a failure the command foresaw
    ReceiveSession session_;
    bool listening_ = false;  // for the next sender, none connected yet
    QTimer relisten_;
    std::chrono::steady_clock::time_point closeWaitEnds_;
    QTimer comeBack_;  // the rest of a batch must come within --timeout
};

}  // namespace

int receiveFile(const ReceiveOptions& options) {
    const PeerFilter filter = PeerFilter::parse(options.from);
    if (!options.bind.empty() && QHostAddress(QString::fromStdString(options.bind)).isNull()) {
        throw tools::UsageError("--bind " + tools::shownToken(options.bind, true) +
                                " is not an address of this machine, such as 127.0.0.1");
    }
    std::uint64_t maxSize = 0;
    if (!options.maxSizeText.empty()) {
        const auto size = parseByteSize(options.maxSizeText);
        if (!size || *size == 0) {
            throw tools::UsageError("--max-size " + tools::shownToken(options.maxSizeText, true) +
                                    " is not a size of at least one byte, such as 500M or 2GiB");
        }
        maxSize = *size;
    }
    if (const auto problem = folderProblem(options.folder)) {
        std::cerr << "skiffline: " << *problem << std::endl;
        return tools::kExitUsage;
    }
    Receiver receiver(options, filter, maxSize);
    return receiver.run();
}

}  // namespace skiffline::cli
