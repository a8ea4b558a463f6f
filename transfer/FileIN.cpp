#include "transfer/FileIN.h"

#include <QCoreApplication>
#include <cmath>
#include <limits>

#include "platform/component/ClassBuilder.h"
#include "platform/component/FailureGuard.h"
#include "platform/files/Files.h"
#include "platform/text/CodePage.h"
#include "transfer/ControlForm.h"
#include "transfer/Transfer.h"

namespace skiffline {
namespace {

constexpr std::u16string_view kModule = u"FileIN";
// How long a sender that states no chunk length must stay quiet before its first chunk is
// taken as whole.
constexpr int kQuietMs = 500;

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
        const auto bytes = platform::text::toAnsi(fileSize.toText());
        const auto count = protocol::parseCount(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!count) throw fail(platform::errc::kTypeMismatch);
        if (*count > kMaxCount) throw fail(platform::errc::kOverflow);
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
    socket_.onConnectionRequest = [this] { Socket_ConnectionRequest(); };
    socket_.onDataArrival = [this](std::size_t) { Socket_DataArrival(); };
    socket_.onError = [this](std::int32_t n, const std::u16string& d) { Socket_Error(n, d); };
    socket_.onClosedByPeer = [this] {
        // The sender is gone: what arrived stays in the partial file, and the host is told, as
        // it would otherwise wait for the rest for ever.
        const bool transferring = phase_ == Phase::Greeted || phase_ == Phase::Receiving;
        if (phase_ != Phase::Complete) stop(Phase::Idle);
        if (transferring) {
            ignoringFailure([&] {
                std::u16string stats = closedByPeerStats();
                SockError(stats);
            });
        }
    };
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    QObject::connect(&quiet_, &QTimer::timeout, [this] { QuietTimer_Timeout(); });
    platform::reportFailures(errorReport(), kModule, u"UserControl_Initialize",
                             [] { SetupErrorReporting(); });
}

FileIN::~FileIN() = default;

QWidget* FileIN::createForm(QWidget* parent) {
    return new ControlForm(ControlForm::Face::Receiving, parent);
}

std::int32_t FileIN::BPS() {
    CallStackGuard guard(errorReport(), kModule, u"BPS");
    return takeCount(byteCounter_);
}

void FileIN::Cancel() {
    stop(Phase::Idle);
    ignoringFailure([&] { socket_.send(codeMessage(protocol::kCancel)); });
    ignoringFailure([] { QCoreApplication::processEvents(); });
    ignoringFailure([&] { socket_.close(); });
    ignoringFailure([&] { Canceled(); });
}

platform::Variant FileIN::GetState() {
    CallStackGuard guard(errorReport(), kModule, u"GetState");
    return platform::Variant(socket_.state());
}

void FileIN::Disconnect() {
    CallStackGuard guard(errorReport(), kModule, u"Disconnect");
    stop(Phase::Idle);
    socket_.close();
}

void FileIN::Listen() {
    CallStackGuard guard(errorReport(), kModule, u"Listen");
    stop(Phase::Idle);
    socket_.close();
    socket_.listen(localIP_, localPort_);
    localPort_ = socket_.localPort();
    phase_ = Phase::Listening;
}

void FileIN::Socket_ConnectionRequest() {
    platform::reportFailures(errorReport(), kModule, u"Socket_ConnectionRequest", [&] {
        socket_.accept();
        cutter_.reset();
        phase_ = Phase::Greeted;
        socket_.send(codeMessage(protocol::kGreetingOrAnnouncement));
        remoteIP_ = platform::Variant(socket_.peerAddress());
    });
}

void FileIN::Socket_DataArrival() {
    const bool handled =
        platform::reportFailures(errorReport(), kModule, u"Socket_DataArrival", [&] {
            byteCounter_ += socket_.receive(cutter_.input());
            takeMessages();
        });
    if (!handled) abandonOnFailure();
}

void FileIN::QuietTimer_Timeout() {
    const bool handled =
        platform::reportFailures(errorReport(), kModule, u"Socket_DataArrival", [&] {
            cutter_.quietElapsed();
            takeMessages();
        });
    if (!handled) abandonOnFailure();
}

void FileIN::takeMessages() {
    using Kind = ReceiverCutter::Kind;
    while (phase_ == Phase::Greeted || phase_ == Phase::Receiving || phase_ == Phase::Complete) {
        const auto cutterPhase = phase_ == Phase::Greeted
                                     ? ReceiverCutter::Phase::AwaitingAnnouncement
                                 : phase_ == Phase::Receiving ? ReceiverCutter::Phase::Receiving
                                                              : ReceiverCutter::Phase::Finished;
        const auto message = cutter_.next(cutterPhase, size_ - received_);
        if (!message) break;
        switch (message->kind) {
            case Kind::Announcement:
                ReadyFile(message->first, message->second);
                break;
            case Kind::Chunk:
                WriteFileData(message->first);
                break;
            case Kind::EndOfFile:
                endOfFile();
                break;
            case Kind::Cancel:
                cancelledBySender();
                break;
            case Kind::Ignored:
                break;
        }
    }
    if (phase_ == Phase::Receiving && cutter_.waitingForQuiet()) {
        quiet_.start();
    } else {
        quiet_.stop();
    }
}

void FileIN::ReadyFile(std::span<const std::uint8_t> name, std::span<const std::uint8_t> size) {
    CallStackGuard guard(errorReport(), kModule, u"ReadyFile");
    // Copied first: the handlers below may let more bytes arrive into the same buffer.
    announcedName_ = textOf(name);
    localFile_ = platform::Variant(announcedName_);
    fileSize_ = platform::Variant(textOf(size));
    received_ = 0;
    Connected();
    if (phase_ != Phase::Greeted) return;
    size_ = sizeOf(fileSize_);
    std::int32_t percent = 0;
    std::u16string bytes = u"0 / " + FormatBytes(static_cast<std::int64_t>(size_));
    Transfered(percent, bytes);
    if (phase_ != Phase::Greeted) return;
    // A path the host chose in its Connected handler is its own; the sender's name is kept
    // beneath the receive folder.
    const std::u16string chosen = localFile_.toText();
    destination_ = chosen == announcedName_
                       ? Destination::beneath(platform::files::toPath(localFolder_), chosen)
                       : Destination::at(platform::files::toPath(chosen));
    socket_.send(codeMessage(protocol::kDataRequestOrData));
    phase_ = Phase::Receiving;
}

void FileIN::WriteFileData(std::span<const std::uint8_t> chunk) {
    CallStackGuard guard(errorReport(), kModule, u"WriteFileData");
    destination_.write(chunk);
    received_ += chunk.size();
    if (received_ != 0 && size_ != 0) {
        std::int32_t percent = percentOf(received_, size_);
        std::u16string bytes = progressText(received_, size_);
        Transfered(percent, bytes);
        if (phase_ != Phase::Receiving) return;
    }
    socket_.send(codeMessage(protocol::kAcknowledgement));
}

void FileIN::endOfFile() {
    if (received_ != size_) {
        throw sizeMismatch(u"The transfer ended after " + decimalText(received_) + u" of " +
                           decimalText(size_) + u" announced bytes");
    }
    destination_.commit();
    phase_ = Phase::Complete;
    FileComplete();
}

void FileIN::cancelledBySender() {
    stop(Phase::Idle);
    Canceled();
    Disconnect();
}

void FileIN::stop(Phase next) noexcept {
    quiet_.stop();
    destination_.abandon();
    cutter_.reset();
    phase_ = next;
}

void FileIN::abandonOnFailure() noexcept {
    if (phase_ != Phase::Greeted && phase_ != Phase::Receiving) return;
    const auto& failure = errorReport().errorRecord();
    const std::u16string stats = errorStats(failure.number(), failure.description());
    stop(Phase::Idle);
    // The sender would otherwise wait for an answer that never comes.
    ignoringFailure([&] { socket_.send(codeMessage(protocol::kCancel)); });
    ignoringFailure([&] { socket_.close(); });
    ignoringFailure([&] {
        std::u16string text = stats;
        SockError(text);
    });
}

void FileIN::Socket_Error(std::int32_t number, const std::u16string& description) {
    if (phase_ == Phase::Receiving || phase_ == Phase::Greeted) stop(Phase::Idle);
    ignoringFailure([&] {
        std::u16string stats = errorStats(number, description);
        SockError(stats);
    });
}

const platform::ClassInfo& FileIN::classInfo() const {
    // Members in interface order (LocalFolder and LocalIP come last, after the first ones);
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
            .event<>("Connected", {}, kConnected)
            .event<std::u16string&>("SockError", {"ErrorStats"}, kSockError)
            .event<std::int32_t&, std::u16string&>("Transfered", {"Percent", "Bytes"}, kTransfered)
            .event<>("FileComplete", {}, kFileComplete)
            .event<>("Canceled", {}, kCanceled)
            .build();
    return info;
}

}  // namespace skiffline
