#include "transfer/FileOUT.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/component/ClassBuilder.h"
#include "platform/component/FailureGuard.h"
#include "platform/files/Files.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "transfer/ControlForm.h"
#include "transfer/ErrorReporting.h"
#include "transfer/ProgressFigures.h"
#include "transfer/ProgressLimit.h"
#include "transfer/Resume.h"
#include "transfer/SockErrorText.h"
#include "transfer/Transfer.h"
#include "transfer/TrustFiles.h"

namespace skiffline {
namespace {

// The names this module's failures are reported under, each once.
namespace reported {
constexpr std::u16string_view kModule = u"FileOUT";
constexpr std::u16string_view kBPS = u"BPS";
constexpr std::u16string_view kConnect = u"Connect";
constexpr std::u16string_view kDisconnect = u"Disconnect";
constexpr std::u16string_view kGetState = u"GetState";
constexpr std::u16string_view kTimeLimit = u"TimeLimit";
constexpr std::u16string_view kIdentityFile = u"IdentityFile";
constexpr std::u16string_view kExpectedReceiver = u"ExpectedReceiver";
constexpr std::u16string_view kKnownReceivers = u"KnownReceivers";
constexpr std::u16string_view kSendFileStats = u"SendFileStats";
constexpr std::u16string_view kSendFileData = u"SendFileData";
constexpr std::u16string_view kDataArrival = u"Socket_DataArrival";
constexpr std::u16string_view kSendComplete = u"Socket_SendComplete";
}  // namespace reported

// Chunks shorter than kLongChunk go several to a system call, from one read of the file: what a
// small chunk costs is its call and its segment, not its bytes. Longer ones go one at a time,
// straight from the file. A batch is at most kBatchBytes, and two pieces a chunk stay within the
// system's limit of pieces to a call.
constexpr std::uint32_t kLongChunk = 16 * 1024;
constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr std::uint64_t kMaxBatchChunks = 512;

// How long a greeting that came alone waits for the field that may follow it. A receiver that
// speaks only the base protocol costs this once per transfer; ours sends both in one segment.
constexpr int kFieldWaitMs = 100;
// The same wait for a sender that insists on TLS: a field held back on the path must not turn
// the greeting into a plain one, and a receiver that cannot encrypt is refused either way.
constexpr int kInsistingFieldWaitMs = 3000;

using platform::CallStackGuard;
using protocol::codeMessage;

// Sizes that fit the 32-bit property stay 32-bit; larger ones are exact as a double up to 2^53.
platform::Variant sizeVariant(std::uint64_t size) {
    if (size <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return platform::Variant(static_cast<std::int32_t>(size));
    }
    return platform::Variant(static_cast<double>(size));
}

// Why the receiver could not take the name as it stands, or nothing.
std::optional<std::u16string> remoteFileFault(const std::u16string& name) {
    if (name.empty()) return u"Invalid remote file name: it is empty";
    // The receiver cuts the announcement at its separators.
    if (name.find(u'\u00A7') != std::u16string::npos)
        return u"Invalid remote file name: it holds the separator \u00A7";
    // They would travel as '?', and two names could meet in one.
    if (!platform::text::fitsAnsi(name))
        return u"Invalid remote file name: it holds characters outside the code page";
    return std::nullopt;
}

// What SockError carries when a receiver that confirms gives no reason for not storing the file.
std::u16string notStoredStats() {
    return errorStats(platform::kObjectErrorBase, u"The receiver could not store the file");
}

platform::Error libraryFailure(std::u16string description) {
    return platform::Error(platform::kObjectErrorBase, std::move(description),
                           std::u16string(kErrorSource));
}

}  // namespace

FileOUT::FileOUT() {
    socket_.onDataArrival = [this] { onDataArrival(); };
    socket_.onError = [this](std::int32_t n, const std::u16string& d) { onSocketError(n, d); };
    socket_.onClosedByPeer = [this] { onClosedByPeer(); };
    socket_.onReadyToSend = [this] {
        // Inside the host's handler the loop waits; it looks for room itself once that returns.
        if (phase_ != Phase::Sending || hostHandlers_ > 0) return;
        const bool handled = platform::reportFailures(
            errorReport(), reported::kModule, reported::kSendComplete, [&] {
                CallStackGuard guard(errorReport(), reported::kModule, reported::kSendFileData);
                advance();
            });
        if (!handled) {
            const auto& failure = errorReport().errorRecord();
            abandon(errorStats(failure.number(), failure.description()));
        }
    };
    // Codes passed over do not keep a receiver that gives nothing else from its time limit.
    timeLimitClock_.onExpired = [this] { onTimeLimit(); };
    fieldWait_.setSingleShot(true);
    fieldWait_.setInterval(kFieldWaitMs);
    QObject::connect(&fieldWait_, &QTimer::timeout, [this] {
        socket_.serialized([this] {
            inbox_.fieldWaitElapsed();
            onDataArrival();
        });
    });
    SetupErrorReporting();
}

FileOUT::~FileOUT() {
    stopLoop(Phase::Idle);
}

QWidget* FileOUT::createForm(QWidget* parent) {
    return new ControlForm(ControlForm::Face::Sending, parent);
}

void FileOUT::Cancel() {
    stopLoop(Phase::Idle);
    ignoringFailure([&] { socket_.send(codeMessage(protocol::kCancel)); });
    ignoringFailure([] { QCoreApplication::processEvents(); });
    ignoringFailure([&] { socket_.close(); });
    inbox_.reset();
    ignoringFailure([&] { Canceled(); });
}

std::int32_t FileOUT::BPS() {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kBPS);
    return takeCount(byteCounter_);
}

void FileOUT::Disconnect() {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kDisconnect);
    stopLoop(Phase::Idle);
    socket_.close();
    inbox_.reset();
}

platform::Variant FileOUT::GetState() {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kGetState);
    return platform::Variant(socket_.state());
}

void FileOUT::setTimeLimit(std::int32_t value) {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kTimeLimit);
    timeLimit_ = checkedTimeLimit(value);
    timeLimitClock_.setLimit(timeLimit_);
}

void FileOUT::setIdentityFile(const std::u16string& path) {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kIdentityFile);
    encryption_.setIdentityFile(path);
}

void FileOUT::setExpectedReceiver(const std::u16string& fingerprint) {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kExpectedReceiver);
    encryption_.setExpectedReceiver(fingerprint);
}

void FileOUT::setKnownReceivers(const std::u16string& path) {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kKnownReceivers);
    encryption_.setKnownReceivers(path);
}

std::u16string FileOUT::defaultKnownReceivers() const {
    return KnownReceivers::defaultPath().u16string();
}

std::u16string FileOUT::knownReceiverName() const {
    return platform::text::fromUtf8(
        KnownReceivers::receiverName(platform::text::toUtf8(remoteIP_), remotePort_));
}

void FileOUT::setBatchPosition(std::uint32_t index, std::uint32_t count) {
    const bool none = index == 0 && count == 0;
    if (!none && !(index >= 1 && index <= count && count <= protocol::kMaxBatchFiles))
        throw platform::Error::standard(platform::errc::kInvalidCall, std::u16string(kErrorSource));
    batchPosition_ = {index, count};
}

// The interface states the protocol's figures for hosts, which cannot see the protocol.
static_assert(_FileOUT::kCodeMessageSize == protocol::kCodeMessageSize);
static_assert(_FileOUT::kMaxBatchFiles == protocol::kMaxBatchFiles);

void FileOUT::putErrorReport(std::string_view property, const platform::Variant& value) {
    errorReport().put(property, value);
}

void FileOUT::Connect() {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kConnect);
    if (!isValidFile(localFile_)) return raiseSockError(u"Invalid File!");
    if (packetSize_ < protocol::kMinPacketSize) return raiseSockError(u"Invalid packet size");
    if (const auto fault = remoteFileFault(remoteFile_)) return raiseSockError(*fault);
    encryption_.prepare(true);
    socket_.connectTo(remoteIP_, remotePort_);
    inbox_.reset();
    cancelCode_.clear();
    cancelText_.clear();
    receiverConfirms_ = false;
    digesting_ = verified_ = false;
    askedForOffers_ = false;
    resumedAt_ = 0;
    digest_.clear();
    stopLoop(Phase::Connecting);
    progressed();  // the new connection's limit starts now
}

void FileOUT::onDataArrival() {
    const bool handled =
        platform::reportFailures(errorReport(), reported::kModule, reported::kDataArrival, [&] {
            if (socket_.receive(inbox_.input()) > 0) bytesSinceProgress_ = true;
            takeMessages();
        });
    if (!handled) {
        const auto& failure = errorReport().errorRecord();
        abandon(errorStats(failure.number(), failure.description()));
    }
}

void FileOUT::takeMessages() {
    // The acknowledgements in front of a cancel let nothing more go.
    const bool outer =
        std::exchange(cancelAhead_, phase_ == Phase::Sending && inbox_.cancelAhead());
    while (phase_ != Phase::Idle) {
        const auto message = inbox_.next(phase_ == Phase::Connecting);
        if (!message) break;
        act(*message);
    }
    cancelAhead_ = outer;
    // The acknowledgements that came together let their chunks go together.
    if (std::exchange(acknowledgementsTaken_, false) && phase_ == Phase::Sending &&
        hostHandlers_ == 0 && !cancelAhead_) {
        CallStackGuard guard(errorReport(), reported::kModule, reported::kSendFileData);
        advance();
    }
    if (phase_ == Phase::Connecting && inbox_.waitingForField()) {
        if (!fieldWait_.isActive())
            fieldWait_.start(encryption_.insists(platform::text::toUtf8(remoteIP_), remotePort_)
                                 ? kInsistingFieldWaitMs
                                 : kFieldWaitMs);
    } else {
        fieldWait_.stop();
    }
}

void FileOUT::act(const SenderCutter::Message& message) {
    using Kind = SenderCutter::Kind;
    switch (message.kind) {
        case Kind::Greeting:
            if (phase_ == Phase::Connecting) greeted(message.extension);
            break;
        case Kind::DataRequest:
            if (phase_ == Phase::Announced) sendFileData(message.extension);
            break;
        case Kind::Acknowledgement:
            if (phase_ == Phase::Sending) acknowledged();
            break;
        case Kind::Stored:
            if (phase_ == Phase::Committing) stored(message.extension);
            break;
        case Kind::Cancel:
            cancelledByReceiver(message.extension);
            break;
        case Kind::Ignored:
            bytesSinceProgress_ = true;  // not for this side, or not for now
            break;
    }
}

// The greeting in plain offers TLS or not. The one that comes again inside TLS, in the flight
// of the receiver's part of the handshake, carries its windows, authenticated by the handshake;
// the announcement then goes with this side's Finished. The receiver reads it only once it took
// this side's key, and its data request, the first thing it sends after that, lets the file go.
void FileOUT::greeted(const std::optional<protocol::Extension>& receiver) {
    if (socket_.tls()) {
        trustReceiver();
        if (phase_ == Phase::Connecting) sendFileStats(receiver);
        return;
    }
    if (receiver && receiver->tls) return switchToTls();
    if (encryption_.insists(platform::text::toUtf8(remoteIP_), remotePort_)) {
        throw platform::Error(Socket::kPeerRefused,
                              u"The receiver cannot encrypt, and this sender requires encryption",
                              std::u16string(kErrorSource));
    }
    sendFileStats(receiver);
}

void FileOUT::switchToTls() {
    progressed();
    const auto after = inbox_.input().bytes();
    const protocol::Bytes arrived(after.begin(), after.end());
    inbox_.reset();
    socket_.send(protocol::switchToTls());
    socket_.secure(encryption_.channel(TlsChannel::Role::kClient), arrived, inbox_.input());
}

// After the handshake and before the announcement, so that nothing of the file, not even its
// name, goes to a receiver this side does not trust. An expected key was checked in the
// handshake; here the known receivers decide, and the host is asked about a new one.
void FileOUT::trustReceiver() {
    const Fingerprint key = *socket_.tls()->peerKey();
    const std::string host = platform::text::toUtf8(remoteIP_);
    const auto judgement = encryption_.judgeReceiver(key, host, remotePort_);
    const auto refuse = [](const std::u16string& why) {
        return platform::Error(Socket::kPeerRefused, why, std::u16string(kErrorSource));
    };
    if (judgement.refusal) throw refuse(platform::text::fromUtf8(*judgement.refusal));
    if (judgement.isNew && !encryption_.knownReceivers().empty()) {
        const std::u16string shownKey = platform::text::fromUtf8(key.text());
        bool trusted = false;
        raiseNested([&] { NewReceiver(shownKey, trusted); });
        if (phase_ != Phase::Connecting) return;  // the host cancelled or disconnected
        if (!trusted)
            throw refuse(u"The receiver's key " + shownKey + u" is not known, and was not trusted");
        encryption_.remember(key, host, remotePort_);
    }
    encryption_.established(key);
}

void FileOUT::sendFileStats(const std::optional<protocol::Extension>& receiver) {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kSendFileStats);
    progressed();
    // A second greeting while the host's handler runs is out of turn.
    stopLoop(Phase::Greeted);
    raiseNested([&] { Connected(); });
    if (phase_ != Phase::Greeted) return;  // the host cancelled or disconnected
    announcedSize_ = static_cast<std::uint64_t>(GetFileSize(localFile_));
    // The host may have changed PacketSize since Connect checked it.
    if (packetSize_ < protocol::kMinPacketSize) throw libraryFailure(u"Invalid packet size");
    chunkLength_ = static_cast<std::uint32_t>(packetSize_) - protocol::kCodeMessageSize;
    if (receiver) {
        // The receiver's window of bytes in whole data messages, or its window of chunks.
        const std::uint32_t chunks = receiver->bytes != 0
                                         ? receiver->bytes / static_cast<std::uint32_t>(packetSize_)
                                         : receiver->window;
        window_ = std::clamp<std::uint32_t>(chunks, 1, protocol::kMaxWindow);
        receiverConfirms_ = receiver->confirm;
        digesting_ = verifying_ && receiver->digest;
        inbox_.setStoredCarriesDigest(digesting_ && receiverConfirms_);
        askedForOffers_ = resuming_;
        inbox_.setTakesOffers(askedForOffers_);
        socket_.send(protocol::announcement(remoteFile_, announcedSize_, chunkLength_, window_,
                                            batchPosition_, digesting_, askedForOffers_));
    } else {
        // A receiver of the base protocol gets its exact bytes and strict stop-and-wait.
        window_ = 1;
        socket_.send(protocol::announcement(remoteFile_, announcedSize_));
    }
    stopLoop(Phase::Announced);
}

void FileOUT::sendFileData(const std::optional<protocol::Extension>& offer) {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kSendFileData);
    progressed();
    const auto size = static_cast<std::uint64_t>(GetFileSize(localFile_));
    fileSize_ = sizeVariant(size);
    // The receiver cuts the chunks by the announced size: a file that changed since would
    // arrive corrupted.
    if (size != announcedSize_)
        throw libraryFailure(u"The file changed size after it was announced: " + localFile_);
    byteCounter_ = 0;
    const auto path = platform::files::toPath(localFile_);
    const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) throw platform::Error::fromErrno(errno, localFile_);
    stopLoop(Phase::Comparing);
    source_ = source;
    ::posix_fadvise(source_, 0, 0, POSIX_FADV_SEQUENTIAL);
    const auto checked = checkedOffer(offer, askedForOffers_, size);
    // The digest covers the whole file, the bytes the receiver already holds too: it goes on
    // from the offered prefix's, so that those bytes are read and hashed once.
    if (digesting_ || checked) {
        fileDigest_.emplace(source_, digesting_ ? size : checked->length, localFile_,
                            checked ? FileDigest::Owner::MustNotWait : FileDigest::Owner::MayHash);
    }
    if (!checked) return startSending(0);
    // The receiver's offer is answered before any data, once the prefix's digest is known.
    offer_ = *checked;
    prefixHashed_ = 0;
    fileDigest_->extendAhead(offer_.length);
    comparePrefix();
    if (phase_ != Phase::Comparing) return;
    prefixWait_.start([this] {
        const bool handled = platform::reportFailures(
            errorReport(), reported::kModule, reported::kDataArrival, [&] { comparePrefix(); });
        if (!handled) {
            const auto& failure = errorReport().errorRecord();
            abandon(errorStats(failure.number(), failure.description()));
        }
    });
}

// The data goes on from where the prefixes agree, and the file is shown as sent that far.
void FileOUT::comparePrefix() {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kSendFileData);
    const auto prefix = fileDigest_->digestSoFar();
    if (!prefix) {
        // The hashing moving on is this side's progress, however long a large prefix takes.
        if (const auto hashed = fileDigest_->hashed(); hashed != prefixHashed_) {
            prefixHashed_ = hashed;
            progressed();
        }
        return;
    }
    prefixWait_.stop();
    const std::uint64_t start = *prefix == offer_.digest ? offer_.length : 0;
    socket_.send(protocol::resumeAnswer(start));
    if (!digesting_) fileDigest_.reset();
    startSending(start);
}

void FileOUT::startSending(std::uint64_t start) {
    phase_ = Phase::Sending;
    resumedAt_ = start;
    sent_ = reported_ = start;
    const std::uint64_t rest = announcedSize_ - start;
    chunks_ = announcedSize_ == 0 ? 1 : (rest + chunkLength_ - 1) / chunkLength_;
    chunksSent_ = chunksAcknowledged_ = 0;
    if (fileDigest_) fileDigest_->extend(sent_);
    updateTimeLimit();
    advance();
}

void FileOUT::acknowledged() {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kSendFileData);
    if (chunksAcknowledged_ == chunksSent_) return;  // nothing is waiting for it
    ++chunksAcknowledged_;
    progressed();
    // Only counted here: the loop goes on once the messages that came with it are taken, or,
    // inside the host's handler, once the handler returns.
    acknowledgementsTaken_ = true;
    updateTimeLimit();
}

// Chunks go while the window has room and the system takes them at once; what it does not take
// leaves with the socket's own buffer, and the rest follows when that is empty again. Once every
// chunk is acknowledged the file ends.
void FileOUT::advance() {
    while (phase_ == Phase::Sending) {
        if (chunksAcknowledged_ == chunks_) return finish();
        const std::uint64_t inFlight = chunksSent_ - chunksAcknowledged_;
        if (chunksSent_ == chunks_ || inFlight >= window_) return;
        if (inFlight > 0 && !socket_.readyToSend()) return;
        sendChunks(window_ - inFlight);
    }
}

// Up to allowed chunks, then a Transfered for each, in order, while the transfer goes on.
void FileOUT::sendChunks(std::uint64_t allowed) {
    const bool batched = chunkLength_ < kLongChunk;
    const std::uint64_t perBatch = std::clamp<std::uint64_t>(
        kBatchBytes / (chunkLength_ + protocol::kCodeMessageSize), 1, kMaxBatchChunks);
    const std::uint64_t count = batched ? std::min({allowed, chunks_ - chunksSent_, perBatch}) : 1;
    const auto bytes =
        static_cast<std::size_t>(std::min(count * chunkLength_, announcedSize_ - sent_));
    try {
        if (!(batched ? sendBatch(count, bytes) : sendStraightFromTheFile(bytes)))
            throw libraryFailure(u"The file became shorter while it was sent: " + localFile_);
    } catch (const platform::Error& e) {
        if (e.number() != Socket::kWrongState) throw;
        stopLoop(Phase::Stopped);  // the connection is gone: the loop ends quietly
        return;
    }
    sent_ += bytes;
    if (fileDigest_) fileDigest_->extend(sent_);
    chunksSent_ += count;
    byteCounter_ += bytes + count * protocol::kCodeMessageSize;
    updateTimeLimit();
    for (std::uint64_t i = 0; i < count && phase_ == Phase::Sending; ++i) {
        reported_ = std::min<std::uint64_t>(reported_ + chunkLength_, announcedSize_);
        raiseTransfered();
    }
}

bool FileOUT::sendStraightFromTheFile(std::size_t bytes) {
    return socket_.sendFile(codeMessage(protocol::kDataRequestOrData), source_, sent_, bytes) ==
           bytes;
}

bool FileOUT::sendBatch(std::uint64_t count, std::size_t bytes) {
    batch_.resize(bytes);
    std::size_t got = 0;
    if (const int error = platform::files::readUpToAt(source_, sent_, batch_.data(), bytes, got))
        throw platform::Error::fromErrno(error, localFile_);
    if (got < bytes) return false;
    static const auto kData = protocol::codeMessage(protocol::kDataRequestOrData);
    pieces_.clear();
    for (std::size_t at = 0, i = 0; i < count; ++i) {
        const std::size_t n = std::min<std::size_t>(chunkLength_, bytes - at);
        pieces_.push_back({const_cast<std::uint8_t*>(kData.data()), kData.size()});
        pieces_.push_back({batch_.data() + at, n});
        at += n;
    }
    socket_.send(pieces_);
    return true;
}

void FileOUT::finish() {
    std::optional<Sha256Digest> digest;
    if (fileDigest_) {
        digest = fileDigest_->finish();
        digest_ = platform::text::fromUtf8(hexOf(*digest));
    }
    // The file closes now; with a receiver that confirms, FileComplete waits for its word.
    stopLoop(receiverConfirms_ ? Phase::Committing : Phase::Complete);
    try {
        socket_.send(protocol::endOfFile(digest));
    } catch (const platform::Error& e) {
        if (e.number() != Socket::kWrongState) throw;
        stopLoop(Phase::Stopped);
        return;  // the connection is gone: nothing more to tell anyone
    }
    if (!receiverConfirms_) FileComplete();
}

void FileOUT::stored(const std::optional<protocol::Extension>& field) {
    progressed();
    stopLoop(Phase::Complete);
    if (digesting_) {
        // The receiver stored a copy whose digest it names: it must be the one sent.
        verified_ =
            field && field->sha256 && platform::text::fromUtf8(hexOf(*field->sha256)) == digest_;
        if (!verified_) {
            return raiseSockError(
                errorStats(platform::kObjectErrorBase,
                           std::u16string(kCorruptCopy) +
                               u": the receiver stored a copy whose digest is not " + digest_));
        }
        Verified(digest_);
    }
    FileComplete();
}

void FileOUT::cancelledByReceiver(const std::optional<protocol::Extension>& field) {
    const bool committing = phase_ == Phase::Committing;
    if (field) {
        cancelCode_ = platform::text::fromUtf8(field->reason);
        cancelText_ = field->text;
    }
    stopLoop(Phase::Stopped);
    // Every byte arrived, and the receiver could not store them: the transfer failed, for the
    // receiver's reason. A receiving host that cancelled before it took the end is a cancel.
    if (committing && cancelCode_ != platform::text::fromUtf8(protocol::reason::kCancelled)) {
        return raiseSockError(cancelText_.empty() ? notStoredStats() : cancelText_);
    }
    Canceled();
}

// Connected and Transfered: what the receiver sends while the host's handler runs the event loop
// is taken then.
void FileOUT::raiseNested(const std::function<void()>& raise) {
    ++hostHandlers_;
    struct Leave {
        int& count;
        ~Leave() { --count; }
    } leave{hostHandlers_};
    socket_.lettingCallbacksNest(raise);
}

void FileOUT::raiseTransfered() {
    std::int32_t percent = 100;
    std::u16string bytes = u"0";
    if (announcedSize_ != 0) {
        percent = percentOf(reported_, announcedSize_);
        bytes = progressText(reported_, announcedSize_);
    }
    raiseNested([&] { Transfered(percent, bytes); });
}

bool FileOUT::transferring() const {
    return phase_ == Phase::Connecting || phase_ == Phase::Greeted || phase_ == Phase::Announced ||
           phase_ == Phase::Comparing || phase_ == Phase::Sending || phase_ == Phase::Committing;
}

bool FileOUT::receiverOwesAnswer() const {
    switch (phase_) {
        case Phase::Connecting:
        case Phase::Announced:
        case Phase::Committing:
            return true;
        case Phase::Sending:
            return chunksSent_ > chunksAcknowledged_;
        default:
            return false;
    }
}

// The time limit counts only while the receiver owes an answer.
void FileOUT::updateTimeLimit() {
    timeLimitClock_.owed(receiverOwesAnswer());
}

void FileOUT::progressed() {
    bytesSinceProgress_ = false;
    timeLimitClock_.progressed();
}

void FileOUT::stopLoop(Phase next) noexcept {
    prefixWait_.stop();
    fileDigest_.reset();
    if (source_ >= 0) ::close(std::exchange(source_, -1));
    phase_ = next;
    if (next != Phase::Connecting) fieldWait_.stop();
    updateTimeLimit();
}

void FileOUT::abandon(std::u16string stats) noexcept {
    const bool wasTransferring = transferring();
    stopLoop(Phase::Stopped);
    if (!wasTransferring) return;
    // The receiver would otherwise wait for a chunk that never comes.
    ignoringFailure([&] { socket_.send(codeMessage(protocol::kCancel)); });
    ignoringFailure([&] { socket_.close(); });
    inbox_.reset();
    ignoringFailure([&] { raiseSockError(std::move(stats)); });
}

void FileOUT::onSocketError(std::int32_t number, const std::u16string& description) {
    if (transferring()) stopLoop(Phase::Stopped);
    ignoringFailure([&] { raiseSockError(errorStats(number, description)); });
}

void FileOUT::onClosedByPeer() {
    // The receiver is gone before the end: the loop stops and the host is told, as it would
    // otherwise wait for an answer that never comes.
    if (!transferring()) return;
    stopLoop(Phase::Stopped);
    ignoringFailure([&] { raiseSockError(closedByPeerStats()); });
}

void FileOUT::onTimeLimit() {
    const std::u16string_view awaited =
        phase_ == Phase::Connecting  ? (socket_.readyToSend() ? u"its greeting" : u"the connection")
        : phase_ == Phase::Announced ? u"its data request"
        : phase_ == Phase::Committing ? u"its word that the file is stored"
                                      : u"an acknowledgement";
    abandon(timeLimitStats(timeLimit_, u"the receiver", awaited,
                           bytesSinceProgress_ || inbox_.input().size() > 0));
}

void FileOUT::raiseSockError(std::u16string stats) {
    SockError(stats);
}

const platform::ClassInfo& FileOUT::classInfo() const {
    using platform::Param;
    // Members in interface order; methods take ids from 0x60030001 and properties from
    // 0x68030000 in the order they first appear. TimeLimit, CancelCode and CancelText are ours
    // and come last.
    static const platform::ClassInfo info =
        platform::ClassBuilder("Skiffline", "FileOUT")
            .method<&FileOUT::Cancel>("Cancel")
            .method<&FileOUT::BPS>("BPS")
            .propertyGet<&FileOUT::FileSize>("FileSize")
            .method<&FileOUT::Disconnect>("Disconnect")
            .method<&FileOUT::GetState>("GetState")
            .method<&FileOUT::Connect>("Connect")
            .propertyGet<&FileOUT::PacketSize>("PacketSize")
            .propertyPut<&FileOUT::setPacketSize>("PacketSize", {"PacketSize"})
            .propertyGet<&FileOUT::RemotePort>("RemotePort")
            .propertyPut<&FileOUT::setRemotePort>("RemotePort", {"RemotePort"})
            .propertyGet<&FileOUT::RemoteIP>("RemoteIP")
            .propertyPut<&FileOUT::setRemoteIP>("RemoteIP", {"RemoteIP"})
            .propertyGet<&FileOUT::RemoteFile>("RemoteFile")
            .propertyPut<&FileOUT::setRemoteFile>("RemoteFile", {"RemoteFile"})
            .propertyGet<&FileOUT::LocalFile>("LocalFile")
            .propertyPut<&FileOUT::setLocalFile>("LocalFile", {"LocalFile"})
            .propertyPut<&FileOUT::setFileSize>("FileSize", {"FileSize"})
            .propertyPutRef<&FileOUT::setFileSize>("FileSize", {"FileSize"})
            .propertyGet<&FileOUT::TimeLimit>("TimeLimit")
            .propertyPut<&FileOUT::setTimeLimit>("TimeLimit", {"TimeLimit"})
            .propertyGet<&FileOUT::CancelCode>("CancelCode")
            .propertyGet<&FileOUT::CancelText>("CancelText")
            .event<>("Connected", {}, kConnected)
            .event<>("FileComplete", {}, kFileComplete)
            .event<std::u16string&>("SockError", {"ErrorStats"}, kSockError)
            .event<std::int32_t&, std::u16string&>("Transfered", {"Percent", "Bytes"}, kTransfered)
            .event<>("Canceled", {}, kCanceled)
            .build();
    return info;
}

}  // namespace skiffline
