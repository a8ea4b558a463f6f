#include "transfer/FileIN.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "platform/component/ClassBuilder.h"
#include "platform/component/FailureGuard.h"
#include "platform/files/Files.h"
#include "platform/text/CodePage.h"
#include "platform/text/ControlEscape.h"
#include "platform/text/Unicode.h"
#include "transfer/ControlForm.h"
#include "transfer/DecimalText.h"
#include "transfer/ErrorReporting.h"
#include "transfer/ProgressFigures.h"
#include "transfer/ProgressLimit.h"
#include "transfer/SockErrorText.h"
#include "transfer/Transfer.h"

namespace skiffline {
namespace {

// The names this module's failures are reported under, each once.
namespace reported {
constexpr std::u16string_view kModule = u"FileIN";
constexpr std::u16string_view kBPS = u"BPS";
constexpr std::u16string_view kGetState = u"GetState";
constexpr std::u16string_view kDisconnect = u"Disconnect";
constexpr std::u16string_view kListen = u"Listen";
constexpr std::u16string_view kIdentityFile = u"IdentityFile";
constexpr std::u16string_view kAllowedSenders = u"AllowedSenders";
constexpr std::u16string_view kTimeLimit = u"TimeLimit";
constexpr std::u16string_view kReadyFile = u"ReadyFile";
constexpr std::u16string_view kWriteFileData = u"WriteFileData";
constexpr std::u16string_view kConnectionRequest = u"Socket_ConnectionRequest";
constexpr std::u16string_view kDataArrival = u"Socket_DataArrival";
constexpr std::u16string_view kInitialize = u"UserControl_Initialize";
}  // namespace reported

// How long a sender that states no chunk length must stay quiet before its first chunk is
// taken as whole: a pause of the network inside that chunk must be shorter. It costs once per
// transfer, and only with senders of the base protocol.
constexpr int kQuietMs = 3000;
// How long acknowledgements may wait for those of the chunks that follow, and the part of the
// sender's window they may come to before they go: what the sender may still send meanwhile
// keeps it busy for far longer than the wait.
constexpr int kAcknowledgementWaitMs = 1;
constexpr std::uint32_t kAcknowledgedAtOnceOfWindow = 16;
// What the receiver reads ahead while a host handler runs the event loop, looking for a cancel
// behind the chunks that wait for the handler: the most a sender may have in flight (whole data
// messages within the window of bytes we advertise, or an older sender's window of chunks).
constexpr std::size_t kMostHeldWhileHostIsBusy =
    std::max(std::size_t{protocol::kReceiverWindowBytes},
             std::size_t{protocol::kReceiverWindow} * protocol::kMaxPacketSize);

const std::size_t kSwitchSize = protocol::switchToTls().size();

// The reason a sender of ours hears when it sends in plain to a receiver that insists.
constexpr std::u16string_view kEncryptedOnly = u"this receiver takes encrypted transfers only";

using platform::CallStackGuard;
using protocol::codeMessage;

// The size FileSize holds: the announced decimal digits, or a number the host put there.
std::uint64_t sizeOf(const platform::Variant& fileSize) {
    constexpr auto kMaxCount = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    constexpr double kMaxExactDouble = 9007199254740992.0;  // 2^53
    const auto fail = [](std::int32_t number) {
        return platform::Error::standard(number, std::u16string(kErrorSource));
    };
    if (fileSize.type() == platform::Variant::Type::Text) {
        const std::u16string text = fileSize.toText();
        const auto bytes = platform::text::toAnsi(text);
        const auto count = protocol::parseCount(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // "-5", "1e3", twenty digits: the sender's bytes do not add up to a size.
        if (!count || *count > kMaxCount) {
            throw protocol::protocolFailure(u"Protocol failure: the announced size \"" +
                                            platform::text::withControlsEscaped(text) +
                                            u"\" is not a number of bytes");
        }
        return *count;
    }
    const double d = fileSize.toF64();
    if (!(d >= 0 && d <= kMaxExactDouble) || std::trunc(d) != d)
        throw fail(platform::errc::kOverflow);
    return static_cast<std::uint64_t>(d);
}

std::u16string textOf(std::span<const std::uint8_t> bytes) {
    return platform::text::fromAnsi(bytes.data(), bytes.size());
}

}  // namespace

FileIN::FileIN() {
    socket_.onConnectionRequest = [this] { onConnectionRequest(); };
    socket_.onDataArrival = [this] { onDataArrival(); };
    socket_.onError = [this](std::int32_t n, const std::u16string& d) { onSocketError(n, d); };
    socket_.onClosedByPeer = [this] { onClosedByPeer(); };
    // Reading stopped while acknowledgements could not leave: it goes on once they have.
    socket_.onReadyToSend = [this] { onDataArrival(); };
    timeLimitClock_.onExpired = [this] { onTimeLimit(); };
    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::PreciseTimer);
    quiet_.setInterval(kQuietMs);
    QObject::connect(&quiet_, &QTimer::timeout,
                     [this] { socket_.serialized([this] { onQuiet(); }); });
    ackWait_.setSingleShot(true);
    ackWait_.setTimerType(Qt::PreciseTimer);
    ackWait_.setInterval(kAcknowledgementWaitMs);
    QObject::connect(&ackWait_, &QTimer::timeout, [this] {
        socket_.serialized([this] {
            if (!platform::reportFailures(errorReport(), reported::kModule, reported::kDataArrival,
                                          [&] { sendAcknowledgements(); }))
                abandonOnFailure();
        });
    });
    platform::reportFailures(errorReport(), reported::kModule, reported::kInitialize,
                             [] { SetupErrorReporting(); });
}

FileIN::~FileIN() {
    if (!keepPartial_) destination_.discard();
}

QWidget* FileIN::createForm(QWidget* parent) {
    return new ControlForm(ControlForm::Face::Receiving, parent);
}

std::int32_t FileIN::BPS() {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kBPS);
    return takeCount(byteCounter_);
}

void FileIN::Cancel() {
    cancelTransfer({protocol::reason::kCancelled, u"the receiving host cancelled the transfer"});
}

void FileIN::Refuse(const std::u16string& reason) {
    if (!transferring()) return;
    cancelTransfer({protocol::reason::kRefused, reason});
}

// Cancel's steps: each runs even if an earlier one fails, and nothing is reported.
void FileIN::cancelTransfer(const Reason& reason) noexcept {
    const bool extended = cutter_.senderSpeaksExtension();
    stop(Phase::Idle);
    ignoringFailure([&] {
        socket_.send(extended ? protocol::cancel(reason.code, reason.text) : protocol::cancel());
    });
    ignoringFailure([] { QCoreApplication::processEvents(); });
    ignoringFailure([&] { socket_.close(); });
    ignoringFailure([&] { Canceled(); });
}

platform::Variant FileIN::GetState() {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kGetState);
    return platform::Variant(socket_.state());
}

void FileIN::Disconnect() {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kDisconnect);
    stop(Phase::Idle);
    socket_.close();
}

void FileIN::Listen() {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kListen);
    stop(Phase::Idle);
    socket_.close();
    encryption_.prepare(false);
    socket_.listen(localIP_, localPort_);
    localPort_ = socket_.localPort();
    phase_ = Phase::Listening;
}

void FileIN::setIdentityFile(const std::u16string& path) {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kIdentityFile);
    encryption_.setIdentityFile(path);
}

void FileIN::setAllowedSenders(const std::u16string& path) {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kAllowedSenders);
    encryption_.setAllowedSenders(path);
}

void FileIN::setTimeLimit(std::int32_t value) {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kTimeLimit);
    timeLimit_ = checkedTimeLimit(value);
    timeLimitClock_.setLimit(timeLimit_);
}

void FileIN::onConnectionRequest() {
    platform::reportFailures(errorReport(), reported::kModule, reported::kConnectionRequest, [&] {
        if (!socket_.accept(peerFilter_)) return;  // a peer the host does not take
        cutter_.reset();
        cutter_.setSwitchOffered(true);
        encryption_.connectionStarted();
        greetedInside_ = false;
        closeDeferred_ = false;
        batch_ = {};
        storedFile_.clear();
        phase_ = Phase::Greeted;
        digest_.clear();
        verified_ = false;
        resumedAt_ = 0;
        timeLimitClock_.owed(true);
        progressed();
        socket_.send(protocol::greeting(true, verifying_, true));
        remoteIP_ = platform::Variant(socket_.peerAddress());
    });
}

void FileIN::onDataArrival() {
    // While the offer's digest is taken, the sender owes nothing but may cancel.
    if (hostDepth_ > 0 || phase_ == Phase::Offering) return takeWhileHostIsBusy();
    handleMessages([&] {
        receiveUnlessBackedUp();
        takeMessages();
    });
}

// Acknowledgements that the system cannot take stop the reading: a sender that never reads its
// acknowledgements is held back by the connection, and nothing here grows with what it sends.
bool FileIN::receiveUnlessBackedUp() {
    const bool backedUp = socket_.state() == Socket::kConnected && !socket_.readyToSend();
    if (backedUp) return false;
    const std::size_t got = socket_.receive(cutter_.input());
    byteCounter_ += got;
    if (got > 0) bytesSinceProgress_ = true;
    greetOnceSecured();
    return got > 0;
}

// The sender switched to TLS: what followed its switch is the handshake's, and every message
// after it comes through the channel into the same cutter.
void FileIN::startEncryption() {
    const auto after = cutter_.input().bytes();
    const protocol::Bytes arrived(after.begin(), after.end());
    // BPS counts the messages' bytes, as on a plain connection, not TLS's own.
    byteCounter_ -= std::min<std::uint64_t>(byteCounter_, arrived.size() + kSwitchSize);
    cutter_.reset();
    socket_.secure(encryption_.channel(TlsChannel::Role::kServer), arrived, cutter_.input());
    greetOnceSecured();
}

// Inside TLS the greeting comes again, in the flight of this side's part of the handshake, so
// that the switch costs the sender one round trip before its announcement: its windows then
// travel where no one on the path can change them. It goes before the sender has proved its
// key, and says nothing the plain greeting did not; nothing of the sender's is read before that
// proof (TlsChannel), and the sender's file waits for the data request.
void FileIN::greetOnceSecured() {
    const TlsChannel* tls = socket_.tls();
    if (!tls || phase_ != Phase::Greeted) return;
    if (!greetedInside_ && tls->canSend()) {
        greetedInside_ = true;
        socket_.send(protocol::greeting(true, verifying_));
        progressed();
    }
    if (tls->established() && !encryption_.encrypted()) encryption_.established(*tls->peerKey());
}

// Inside a host handler that runs the event loop: chunks wait for it to return, to be written
// in order, but a cancel behind them is acted on at once.
void FileIN::takeWhileHostIsBusy() {
    if (!transferring() || cutter_.input().size() >= kMostHeldWhileHostIsBusy) return;
    receiveUnlessBackedUp();
    const auto phase = phase_ == Phase::Receiving ? ReceiverCutter::Phase::Receiving
                                                  : ReceiverCutter::Phase::Announced;
    if (cutter_.cancelAhead(phase, remaining())) cancelledBySender();
}

// Connected and Transfered: what the sender does meanwhile may be acted on inside the handler.
template <class Event, class... Args>
void FileIN::raiseToHost(Event& event, Args&... args) {
    ++hostDepth_;
    try {
        socket_.lettingCallbacksNest([&] { event(args...); });
    } catch (...) {
        --hostDepth_;
        throw;
    }
    --hostDepth_;
}

void FileIN::onQuiet() {
    // Bytes on their way: the wait starts again once they are read. A host handler under way
    // takes its turn first.
    if (socket_.hasPendingBytes() || hostDepth_ > 0) return;
    handleMessages([&] {
        cutter_.quietElapsed();
        takeMessages();
    });
}

void FileIN::progressed() {
    bytesSinceProgress_ = false;
    timeLimitClock_.progressed();
}

// Runs take under the data-arrival handler's failure convention, then answers what it took.
void FileIN::handleMessages(const std::function<void()>& take) {
    const bool handled =
        platform::reportFailures(errorReport(), reported::kModule, reported::kDataArrival, [&] {
            take();
            acknowledgeSoon();
        });
    if (!handled) return abandonOnFailure();
    // A chunk that the connection falling quiet would end: the time limit leaves room for that
    // wait, once, as the sender has sent what it holds.
    const bool awaitingQuiet = phase_ == Phase::Receiving && cutter_.waitingForQuiet();
    if (awaitingQuiet) {
        quiet_.start();
        timeLimitClock_.grant(kQuietMs);
    } else {
        quiet_.stop();
    }
    if (hostDepth_ == 0 && std::exchange(closeDeferred_, false)) onClosedByPeer();
}

protocol::BatchPosition FileIN::batchPosition() const {
    return phase_ == Phase::Idle || phase_ == Phase::Listening ? batch_ : cutter_.batch();
}

ReceiverCutter::Phase FileIN::cutterPhase() const {
    return phase_ == Phase::Greeted     ? ReceiverCutter::Phase::AwaitingAnnouncement
           : phase_ == Phase::Receiving ? ReceiverCutter::Phase::Receiving
                                        : ReceiverCutter::Phase::Finished;
}

void FileIN::takeMessages() {
    using Kind = ReceiverCutter::Kind;
    while (phase_ == Phase::Greeted || phase_ == Phase::Receiving || phase_ == Phase::Complete) {
        // A cancel that came with the chunks before it stops the transfer before they are
        // written.
        if (phase_ == Phase::Receiving && cutter_.cancelAhead(cutterPhase(), remaining()))
            return cancelledBySender();
        const auto message = nextAfterChunks();
        if (!message) break;
        switch (message->kind) {
            case Kind::Announcement:
                readyFile(message->first, message->second);
                break;
            case Kind::Chunk:
                break;  // taken by nextAfterChunks()
            case Kind::EndOfFile:
                endOfFile(message->digest);
                break;
            case Kind::Cancel:
                cancelledBySender();
                break;
            case Kind::Switch:
                startEncryption();
                break;
            case Kind::Ignored:
                bytesSinceProgress_ = true;
                break;
            case Kind::Start:
                startAt(message->start);
                break;
        }
    }
    // The rest waits for the offer, but a cancel that came behind the announcement does not.
    if (phase_ == Phase::Offering &&
        cutter_.cancelAhead(ReceiverCutter::Phase::Announced, remaining()))
        cancelledBySender();
}

// The next message that is no chunk, or nothing. The chunks in front of it, all that one read
// brought, are written together first; a transfer that stopped meanwhile (inside a host's
// handler) gets nothing.
std::optional<ReceiverCutter::Message> FileIN::nextAfterChunks() {
    const Phase phase = phase_;
    std::optional<ReceiverCutter::Message> message;
    try {
        while ((message = cutter_.next(cutterPhase(), remaining())) &&
               message->kind == ReceiverCutter::Kind::Chunk) {
            chunks_.push_back(message->first);
            taken_ += message->first.size();
        }
    } catch (...) {
        // What the bytes after them hold does not add up: the chunks before are written first,
        // as they would have been one at a time.
        writeFileData();
        if (phase_ == phase) throw;
        return std::nullopt;
    }
    writeFileData();
    if (phase_ != phase) return std::nullopt;
    return message;
}

// Runs step; a refusal it throws goes on with its reason kept for the sender's cancel.
template <class Step>
auto FileIN::refusing(Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const FileRefused& refused) {
        refusal_ = Reason{protocol::reason::kRefused, refused.reason()};
        throw;
    }
}

void FileIN::readyFile(std::span<const std::uint8_t> name, std::span<const std::uint8_t> size) {
    CallStackGuard guard(errorReport(), reported::kModule, reported::kReadyFile);
    // A plain announcement has shown its name and size by now, but no byte of the file goes.
    if (!socket_.tls() && encryption_.insists()) {
        refusal_ = Reason{protocol::reason::kRefused, std::u16string(kEncryptedOnly)};
        throw platform::Error(Socket::kPeerRefused,
                              u"The sender cannot encrypt, and this receiver takes encrypted "
                              u"transfers only",
                              std::u16string(kErrorSource));
    }
    // Copied first: the handlers below may let more bytes arrive into the same buffer.
    announcedName_ = textOf(name);
    localFile_ = platform::Variant(announcedName_);
    fileSize_ = platform::Variant(textOf(size));
    received_ = taken_ = 0;
    progressed();
    raiseToHost(Connected);
    if (phase_ != Phase::Greeted) return;  // the host refused, cancelled or disconnected
    size_ = sizeOf(fileSize_);
    std::int32_t percent = 0;
    std::u16string bytes = u"0 / " + FormatBytes(static_cast<std::int64_t>(size_));
    raiseToHost(Transfered, percent, bytes);
    // The sender cancelled or went away meanwhile: nothing is opened for it.
    if (phase_ != Phase::Greeted || peerGone()) return;
    destination_ = admittedDestination();
    if (offersHeld()) {
        phase_ = Phase::Offering;
        heldDigested_ = 0;
        // The digest that checks the copy goes on from the offered bytes' when they are gone on
        // with, so that they are read and hashed once.
        // One that cannot be started is not offered (offerHeld).
        ignoringFailure([&] { destination_.startHeldDigest(verifying_ ? size_ : 0); });
        offerHeld();
        if (phase_ != Phase::Offering) return;
        // A large partial file is hashed while the loop goes on: the sender's cancel, the host's
        // calls and the time limit are served meanwhile.
        return heldDigestWait_.start([this] {
            handleMessages([&] {
                offerHeld();
                if (phase_ != Phase::Receiving) return;
                receiveUnlessBackedUp();
                takeMessages();
            });
        });
    }
    if (destination_.heldLength()) destination_.startOver();
    socket_.send(codeMessage(protocol::kDataRequestOrData));
    phase_ = Phase::Receiving;
    progressed();
}

// Whether this destination holds a partial file of its own for the name that the sender may go
// on from. Only a host that keeps partial files offers them, and only to a sender that said it
// takes offers (its word came with the announcement, or it is not heard).
bool FileIN::offersHeld() const {
    return offerable(destination_.heldLength(), size_) > 0;
}

// held, when a partial file of that length is offered for a file of size bytes; else 0.
std::uint64_t FileIN::offerable(std::optional<std::uint64_t> held, std::uint64_t size) const {
    const bool offered =
        held && keepPartial_ && cutter_.senderTakesOffers() && *held > 0 && *held <= size;
    return offered ? *held : 0;
}

// A sender that does not go on from the partial file offered sends the whole file into a new
// one: the room counted for the rest alone must then hold all of it.
void FileIN::startOver() {
    if (countedHeld_ > 0) {
        countedHeld_ = 0;
        refusing([&] {
            if (const auto why = skiffline::sizeRefusal(spaceFolder_, size_, 0))
                throw FileRefused(localFile_.toText(), *why);
        });
    }
    destination_.startOver();
}

// Once the held partial file's digest is known, its offer goes before the data request, in one
// send. One that cannot be read back is not offered, and stays as it is: a bare 020§ goes.
void FileIN::offerHeld() {
    std::optional<Sha256Digest> digest;
    bool unreadable = true;
    ignoringFailure([&] {
        digest = destination_.heldDigest();
        unreadable = false;
    });
    if (!digest && !unreadable) {
        // The hashing moving on is this side's progress, however long a large file takes.
        if (const auto digested = destination_.digested(); digested != heldDigested_) {
            heldDigested_ = digested;
            progressed();
        }
        return;
    }
    heldDigestWait_.stop();
    phase_ = Phase::Receiving;
    if (digest) {
        const std::uint64_t held = *destination_.heldLength();
        cutter_.awaitStart(held);
        socket_.send(protocol::resumeOffer(held, *digest));
    } else {
        startOver();
        socket_.send(codeMessage(protocol::kDataRequestOrData));
    }
    progressed();
}

// The sender's answer to the offer: its data goes on from offset (the partial file's length) or
// from the start, into a new partial file.
void FileIN::startAt(std::uint64_t offset) {
    progressed();
    if (offset == 0) return startOver();
    destination_.resumeHeld(cutter_.senderDigests());
    resumedAt_ = received_ = taken_ = offset;
}

// The interface states the library's own reasons and states for hosts.
static_assert(_FileIN::kExistsReason == skiffline::kExistsReason);
static_assert(_FileIN::kAppearedReason == skiffline::kAppearedReason);
static_assert(_FileIN::kCorruptCopy == skiffline::kCorruptCopy);
static_assert(static_cast<int>(SocketState::Listening) == Socket::kListening);
static_assert(static_cast<int>(SocketState::Connected) == Socket::kConnected);
static_assert(static_cast<int>(SocketState::Error) == Socket::kError);

_FileIN::NameCheck FileIN::checkName(const std::u16string& name) const {
    NameCheck check;
    try {
        check.components = safeComponents(name);
    } catch (const NameRefused& refused) {
        check.refusal = refused.reason();
        return check;
    }
    try {
        switch (Destination::occupantBeneath(platform::files::toPath(localFolder_), name)) {
            case Destination::Occupant::Nothing:
                break;
            case Destination::Occupant::Folder:
                check.occupant = Occupant::Folder;
                break;
            case Destination::Occupant::Other:
                check.occupant = Occupant::Other;
                break;
        }
    } catch (const NameRefused& refused) {
        check.refusal = refused.reason();
    } catch (const platform::Error&) {
        check.occupant = Occupant::Unknown;
    }
    return check;
}

std::optional<std::u16string> FileIN::sizeRefusal(std::uint64_t size) const {
    const auto folder = platform::files::toPath(localFolder_);
    // While an announcement is taken, the partial file this receiver will offer for its name
    // counts as there, as it does when the control checks the size itself.
    const std::uint64_t held =
        phase_ == Phase::Greeted ? offerable(heldFor(localFile_.toText()), size) : 0;
    return skiffline::sizeRefusal(folder, size, maxSize_, held);
}

// The length of the partial file of our own that a destination for chosen would hold now (0:
// none): the announced name beneath the receive folder, or the host's own path.
std::uint64_t FileIN::heldFor(const std::u16string& chosen) const {
    return chosen == announcedName_
               ? Destination::heldBeneath(platform::files::toPath(localFolder_), chosen)
               : Destination::heldAt(platform::files::toPath(chosen));
}

void FileIN::putErrorReport(std::string_view property, const platform::Variant& value) {
    errorReport().put(property, value);
}

// The destination of the announced file, once it is taken: nothing is created for a size the
// host's limit or the folder's free space refuses, nor for a name the rule refuses. A path the
// host chose in its Connected handler is its own; the sender's name is kept beneath the receive
// folder.
Destination FileIN::admittedDestination() {
    const std::u16string chosen = localFile_.toText();
    const bool announced = chosen == announcedName_;
    const auto replacing =
        overwrite_ ? Destination::Replacing::Allowed : Destination::Replacing::Refused;
    // Partial files of our own that earlier transfers of the name left are looked for always:
    // the finished file replaces them, whether or not one is gone on with.
    const auto partials = Destination::Partials::ResumeOwn;
    return refusing([&] {
        const auto path = platform::files::toPath(announced ? localFolder_ : chosen);
        spaceFolder_ = announced ? path : path.parent_path();
        // A partial file that will be offered holds its bytes already: only the rest must fit
        // now, and the whole file if the sender starts over.
        countedHeld_ = offerable(heldFor(chosen), size_);
        if (const auto why = skiffline::sizeRefusal(spaceFolder_, size_, maxSize_, countedHeld_))
            throw FileRefused(chosen, *why);
        Destination d = announced ? Destination::beneath(path, chosen, Destination::Walk::Kernel,
                                                         replacing, partials)
                                  : Destination::at(path, replacing, partials);
        // The partial file counted went meanwhile: what is held now is what may be counted.
        if (const std::uint64_t held = offerable(d.heldLength(), size_); held < countedHeld_) {
            countedHeld_ = held;
            if (const auto why = skiffline::sizeRefusal(spaceFolder_, size_, 0, held)) {
                d.discard();
                throw FileRefused(chosen, *why);
            }
        }
        return d;
    });
}

// The chunks taken from one read go to the file in one system call; then the host hears of each,
// in order, as if they had been written one at a time. A transfer that stops inside the host's
// handler keeps no chunk that the host was not told of (stop() cuts the partial file back).
void FileIN::writeFileData() {
    if (chunks_.empty()) return;
    CallStackGuard guard(errorReport(), reported::kModule, reported::kWriteFileData);
    // The sender's field may come after its announcement was taken, but before its first chunk.
    if (cutter_.senderDigests() && !destination_.digesting()) destination_.startDigest(size_);
    // The chunks' bytes are written before any handler runs, which may read on into the buffer
    // that holds them.
    std::vector<std::span<const std::uint8_t>> chunks;
    chunks.swap(chunks_);
    std::size_t written = chunks.size();
    std::exception_ptr failure;
    try {
        destination_.write(chunks);
    } catch (const platform::Error&) {
        // One of them does not fit (a full disk): one at a time, each whole or not at all, so
        // that the host is told of every chunk written before the failure, then of the failure.
        written = 0;
        try {
            for (; written < chunks.size(); ++written) destination_.write(chunks[written]);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    for (std::size_t i = 0; i < written && phase_ == Phase::Receiving; ++i)
        chunkWritten(chunks[i].size());
    const bool goesOn = phase_ == Phase::Receiving;
    chunks.clear();
    if (chunks_.empty()) chunks_.swap(chunks);  // its room, for the next read
    if (failure && goesOn) std::rethrow_exception(failure);
}

void FileIN::chunkWritten(std::size_t bytes) {
    received_ += bytes;
    progressed();
    // Owed before the host hears of it: a cancel taken inside its handler still acknowledges
    // what was written.
    ++acknowledgementsDue_;
    if (received_ != 0 && size_ != 0) {
        std::int32_t percent = percentOf(received_, size_);
        std::u16string bytesText = progressText(received_, size_);
        raiseToHost(Transfered, percent, bytesText);
    }
}

// A sender whose window has room for many more chunks goes on sending while the acknowledgements
// of the chunks just written wait a moment for those of the next ones: a fast stream is then
// answered in a few segments rather than one for each read, which costs both sides more than
// the chunks. Any other sender (a base sender waits for each) hears at once.
void FileIN::acknowledgeSoon() {
    if (acknowledgementsDue_ == 0 || phase_ != Phase::Receiving) return;
    const std::uint32_t window = cutter_.senderWindow();
    if (acknowledgementsDue_ < window / kAcknowledgedAtOnceOfWindow) {
        if (!ackWait_.isActive()) ackWait_.start();
        return;
    }
    sendAcknowledgements();
}

// The acknowledgements of the chunks written, in one send.
void FileIN::sendAcknowledgements() {
    ackWait_.stop();
    if (acknowledgementsDue_ == 0 || phase_ != Phase::Receiving) return;
    // A sender that has gone reads none of them; its close is told as such.
    if (peerGone()) {
        acknowledgementsDue_ = 0;
        return;
    }
    protocol::Bytes acks;
    acks.reserve(acknowledgementsDue_ * protocol::kCodeMessageSize);
    const auto ack = codeMessage(protocol::kAcknowledgement);
    for (std::size_t i = 0; i < acknowledgementsDue_; ++i)
        acks.insert(acks.end(), ack.begin(), ack.end());
    acknowledgementsDue_ = 0;
    socket_.send(acks);
    progressed();
}

void FileIN::endOfFile(const std::optional<Sha256Digest>& sendersDigest) {
    if (received_ != size_) {
        throw sizeMismatch(u"The transfer ended after " + decimalText(received_) + u" of " +
                           decimalText(size_) + u" announced bytes");
    }
    sendAcknowledgements();
    std::optional<Sha256Digest> copy;
    if (sendersDigest) copy = checkCopy(*sendersDigest);
    refusing([&] { destination_.commit(); });
    storedFile_ = destination_.displayPath();
    phase_ = Phase::Complete;
    verified_ = copy.has_value();
    // A sender of this library completes only on this word that the file is stored (a failure
    // above reaches it as the cancel with its reason); a sender gone by now changes nothing here.
    if (cutter_.senderSpeaksExtension())
        ignoringFailure([&] { socket_.send(protocol::endOfFile(copy)); });
    if (verified_) Verified(digest_);
    FileComplete();
}

// The copy is the sender's file only when their digests agree. One that is not stays in its
// partial file for a look, whatever becomes of partial files otherwise, and the file of the
// destination's name stays as it was.
Sha256Digest FileIN::checkCopy(const Sha256Digest& sendersDigest) {
    const Sha256Digest copy = destination_.finishDigest();
    digest_ = platform::text::fromUtf8(hexOf(copy));
    if (copy == sendersDigest) return copy;
    destination_.abandon();
    const std::u16string text = std::u16string(kCorruptCopy) + u": its SHA-256 digest is " +
                                digest_ + u", the sender's " +
                                platform::text::fromUtf8(hexOf(sendersDigest));
    refusal_ = Reason{protocol::reason::kCorrupt, errorStats(platform::kObjectErrorBase, text)};
    throw platform::Error(platform::kObjectErrorBase, text, std::u16string(kErrorSource));
}

void FileIN::cancelledBySender() {
    // What was written is acknowledged: the partial file holds what the sender knows arrived.
    ignoringFailure([&] { sendAcknowledgements(); });
    // A cancel read from bytes that a sender may also have meant as its chunk is answered, so
    // that such a sender does not wait: it hears that the transfer ended, as the receiver did.
    if (cutter_.cancelWasAmbiguous() && !peerGone())
        ignoringFailure([&] { socket_.send(protocol::cancel()); });
    stop(Phase::Idle);
    Canceled();
    Disconnect();
}

void FileIN::stop(Phase next) noexcept {
    quiet_.stop();
    heldDigestWait_.stop();
    if (phase_ != Phase::Idle && phase_ != Phase::Listening) batch_ = cutter_.batch();
    ackWait_.stop();
    if (keepPartial_) {
        // Chunks written together whose host was not yet told of them are not kept.
        if (phase_ == Phase::Receiving) destination_.truncate(received_);
        destination_.abandon();
    } else {
        destination_.discard();
    }
    chunks_.clear();
    cutter_.reset();
    acknowledgementsDue_ = 0;
    refusal_.reset();
    phase_ = next;
    timeLimitClock_.owed(transferring());
}

void FileIN::abandon(std::u16string stats, const Reason& reason) noexcept {
    if (!transferring()) return;
    const bool extended = cutter_.senderSpeaksExtension();
    stop(Phase::Idle);
    // The sender would otherwise wait for an answer that never comes.
    ignoringFailure([&] {
        socket_.send(extended ? protocol::cancel(reason.code, reason.text) : protocol::cancel());
    });
    ignoringFailure([&] { socket_.close(); });
    ignoringFailure([&] { SockError(stats); });
}

void FileIN::abandonOnFailure() noexcept {
    // The chunks written before the failure are acknowledged, so that the sender knows what the
    // partial file holds.
    ignoringFailure([&] { sendAcknowledgements(); });
    const auto& failure = errorReport().errorRecord();
    std::u16string stats = errorStats(failure.number(), failure.description());
    // The library's own failures are the sender's bytes that did not add up; others are the
    // file system's.
    Reason reason = refusal_.value_or(Reason{failure.number() == platform::kObjectErrorBase
                                                 ? protocol::reason::kProtocol
                                                 : protocol::reason::kFailed,
                                             stats});
    abandon(std::move(stats), reason);
}

void FileIN::onSocketError(std::int32_t number, const std::u16string& description) {
    if (transferring()) stop(Phase::Idle);
    ignoringFailure([&] {
        std::u16string stats = errorStats(number, description);
        SockError(stats);
    });
}

void FileIN::onClosedByPeer() {
    // Nothing more comes: an unfinished message is ended by it, and may be the sender's cancel.
    if (phase_ == Phase::Receiving) {
        cutter_.quietElapsed();
        if (hostDepth_ > 0) {
            if (cutter_.cancelAhead(ReceiverCutter::Phase::Receiving, remaining()))
                return cancelledBySender();
        } else {
            handleMessages([&] { takeMessages(); });
        }
    }
    // The chunks before it are written once the host handler under way returns.
    if (hostDepth_ > 0 && transferring()) {
        closeDeferred_ = true;
        return;
    }
    // The sender is gone: what arrived stays in the partial file, and the host is told, as it
    // would otherwise wait for the rest for ever.
    const bool wasTransferring = transferring();
    if (phase_ != Phase::Complete) stop(Phase::Idle);
    if (wasTransferring) {
        ignoringFailure([&] {
            std::u16string stats = closedByPeerStats();
            SockError(stats);
        });
    }
}

void FileIN::onTimeLimit() {
    // A host handler under way: the sender waits for its answers, and owes nothing before them.
    if (hostDepth_ > 0) return timeLimitClock_.progressed();
    const std::u16string_view awaited = phase_ == Phase::Greeted ? u"its announcement"
                                        : received_ == size_     ? u"its end of file"
                                                                 : u"its next chunk";
    const std::u16string stats = timeLimitStats(timeLimit_, u"the sender", awaited,
                                                bytesSinceProgress_ || cutter_.input().size() > 0);
    abandon(stats, {protocol::reason::kTimeout, stats});
}

const platform::ClassInfo& FileIN::classInfo() const {
    // Members in interface order (ours, LocalFolder, LocalIP, TimeLimit and Refuse, come last);
    // methods take ids from 0x60030001 and properties from 0x68030000 in the order they first
    // appear.
    static const platform::ClassInfo info =
        platform::ClassBuilder("Skiffline", "FileIN")
            .method<&FileIN::BPS>("BPS")
            .method<&FileIN::Cancel>("Cancel")
            .method<&FileIN::GetState>("GetState")
            .method<&FileIN::Disconnect>("Disconnect")
            .method<&FileIN::Listen>("Listen")
            .propertyGet<&FileIN::LocalFile>("LocalFile")
            .propertyPut<&FileIN::setLocalFile>("LocalFile", {"LocalFile"})
            .propertyPutRef<&FileIN::setLocalFile>("LocalFile", {"LocalFile"})
            .propertyGet<&FileIN::FileSize>("FileSize")
            .propertyPut<&FileIN::setFileSize>("FileSize", {"FileSize"})
            .propertyPutRef<&FileIN::setFileSize>("FileSize", {"FileSize"})
            .propertyGet<&FileIN::RemoteIP>("RemoteIP")
            .propertyPut<&FileIN::setRemoteIP>("RemoteIP", {"RemoteIP"})
            .propertyPutRef<&FileIN::setRemoteIP>("RemoteIP", {"RemoteIP"})
            .propertyGet<&FileIN::LocalPort>("LocalPort")
            .propertyPut<&FileIN::setLocalPort>("LocalPort", {"LocalPort"})
            .propertyGet<&FileIN::LocalFolder>("LocalFolder")
            .propertyPut<&FileIN::setLocalFolder>("LocalFolder", {"LocalFolder"})
            .propertyGet<&FileIN::LocalIP>("LocalIP")
            .propertyPut<&FileIN::setLocalIP>("LocalIP", {"LocalIP"})
            .propertyGet<&FileIN::TimeLimit>("TimeLimit")
            .propertyPut<&FileIN::setTimeLimit>("TimeLimit", {"TimeLimit"})
            .method<&FileIN::Refuse>("Refuse", {"Reason"})
            .event<>("Connected", {}, kConnected)
            .event<std::u16string&>("SockError", {"ErrorStats"}, kSockError)
            .event<std::int32_t&, std::u16string&>("Transfered", {"Percent", "Bytes"}, kTransfered)
            .event<>("FileComplete", {}, kFileComplete)
            .event<>("Canceled", {}, kCanceled)
            .build();
    return info;
}

}  // namespace skiffline
