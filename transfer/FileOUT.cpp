#include "transfer/FileOUT.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <limits>

#include "platform/component/ClassBuilder.h"
#include "platform/component/FailureGuard.h"
#include "platform/files/Files.h"
#include "transfer/ControlForm.h"
#include "transfer/Transfer.h"

namespace skiffline {
namespace {

constexpr std::u16string_view kModule = u"FileOUT";

using platform::CallStackGuard;
using protocol::codeMessage;

// Sizes that fit the 32-bit property stay 32-bit; larger ones are exact as a double up to 2^53.
platform::Variant sizeVariant(std::uint64_t size) {
    if (size <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return platform::Variant(static_cast<std::int32_t>(size));
    }
    return platform::Variant(static_cast<double>(size));
}

bool fitsAnnouncement(const std::u16string& name) {
    return !name.empty() && name.find(u'\u00A7') == std::u16string::npos;
}

}  // namespace

FileOUT::FileOUT() {
    socket_.onDataArrival = [this](std::size_t) { Socket_DataArrival(); };
    socket_.onError = [this](std::int32_t n, const std::u16string& d) { Socket_Error(n, d); };
    socket_.onClosedByPeer = [this] {
        // The receiver is gone before the end: the loop stops and the host is told, as it would
        // otherwise wait for an answer that never comes.
        if (phase_ != Phase::Waiting && phase_ != Phase::Announced && phase_ != Phase::Connecting)
            return;
        stopLoop(Phase::Stopped);
        ignoringFailure([&] { raiseSockError(closedByPeerStats()); });
    };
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
    inbox_.clear();
    ignoringFailure([&] { Canceled(); });
}

std::int32_t FileOUT::BPS() {
    CallStackGuard guard(errorReport(), kModule, u"BPS");
    return takeCount(byteCounter_);
}

void FileOUT::Disconnect() {
    CallStackGuard guard(errorReport(), kModule, u"Disconnect");
    stopLoop(Phase::Idle);
    socket_.close();
    inbox_.clear();
}

platform::Variant FileOUT::GetState() {
    CallStackGuard guard(errorReport(), kModule, u"GetState");
    return platform::Variant(socket_.state());
}

void FileOUT::Connect() {
    CallStackGuard guard(errorReport(), kModule, u"Connect");
    if (!isValidFile(localFile_)) return raiseSockError(u"Invalid File!");
    if (packetSize_ < protocol::kMinPacketSize) return raiseSockError(u"Invalid packet size");
    // The receiver cuts the announcement at its separators: the name must be there and hold none.
    if (!fitsAnnouncement(remoteFile_)) return raiseSockError(u"Invalid remote file name");
    socket_.connectTo(remoteIP_, remotePort_);
    inbox_.clear();
    phase_ = Phase::Connecting;
}

void FileOUT::Socket_DataArrival() {
    const bool handled =
        platform::reportFailures(errorReport(), kModule, u"Socket_DataArrival", [&] {
            socket_.receive(inbox_);
            // Every message to the sender is four bytes.
            while (inbox_.size() >= protocol::kCodeMessageSize && phase_ != Phase::Idle) {
                const auto code =
                    protocol::codeOf(inbox_.take(protocol::kCodeMessageSize).first<4>());
                if (!code)
                    throw protocol::protocolFailure(u"Protocol failure: bytes that are no message");
                act(*code);
            }
        });
    if (!handled) {
        const auto& failure = errorReport().errorRecord();
        abandon(failure.number(), failure.description());
    }
}

void FileOUT::act(const protocol::Code& code) {
    if (code == protocol::kGreetingOrAnnouncement && phase_ == Phase::Connecting) {
        SendFileStats();
    } else if (code == protocol::kDataRequestOrData && phase_ == Phase::Announced) {
        SendFileData();
    } else if (code == protocol::kAcknowledgement && phase_ == Phase::Waiting) {
        continueSendFileData();
    } else if (code == protocol::kCancel) {
        stopLoop(Phase::Stopped);
        Canceled();
    }
    // Anything else is not for this side, or not for now: ignored.
}

void FileOUT::SendFileStats() {
    CallStackGuard guard(errorReport(), kModule, u"SendFileStats");
    Connected();
    if (phase_ != Phase::Connecting) return;  // the host cancelled or disconnected
    announcedSize_ = static_cast<std::uint64_t>(GetFileSize(localFile_));
    // The host may have changed PacketSize since Connect checked it.
    if (packetSize_ < protocol::kMinPacketSize) {
        throw platform::Error(platform::kObjectErrorBase, u"Invalid packet size",
                              std::u16string(kErrorSource));
    }
    chunkLength_ = static_cast<std::uint32_t>(packetSize_) - protocol::kCodeMessageSize;
    socket_.send(protocol::announcement(remoteFile_, announcedSize_, chunkLength_));
    phase_ = Phase::Announced;
}

void FileOUT::SendFileData() {
    CallStackGuard guard(errorReport(), kModule, u"SendFileData");
    const auto size = static_cast<std::uint64_t>(GetFileSize(localFile_));
    fileSize_ = sizeVariant(size);
    // The receiver cuts the chunks by the announced size: a file that changed since would
    // arrive corrupted.
    if (size != announcedSize_) {
        throw platform::Error(platform::kObjectErrorBase,
                              u"The file changed size after it was announced: " + localFile_,
                              std::u16string(kErrorSource));
    }
    byteCounter_ = 0;
    sent_ = 0;
    last_ = false;
    const auto path = platform::files::toPath(localFile_);
    source_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source_ < 0) throw platform::Error::fromErrno(errno, localFile_);
    ::posix_fadvise(source_, 0, 0, POSIX_FADV_SEQUENTIAL);
    sendChunk();
}

void FileOUT::continueSendFileData() {
    CallStackGuard guard(errorReport(), kModule, u"SendFileData");
    if (!last_) return sendChunk();
    stopLoop(Phase::Complete);
    try {
        socket_.send(codeMessage(protocol::kEndOfFile));
    } catch (const platform::Error& e) {
        if (e.number() != Socket::kWrongState) throw;
        return;  // the connection is gone: nothing more to tell anyone
    }
    FileComplete();
}

void FileOUT::sendChunk() {
    const std::uint64_t remaining = announcedSize_ - sent_;
    const std::size_t n =
        remaining <= chunkLength_ ? static_cast<std::size_t>(remaining) : chunkLength_;
    last_ = remaining <= chunkLength_;
    phase_ = Phase::Waiting;  // before the send: an early acknowledgement is not lost
    std::size_t went = 0;
    try {
        went = socket_.sendFile(codeMessage(protocol::kDataRequestOrData), source_, sent_, n);
    } catch (const platform::Error& e) {
        if (e.number() != Socket::kWrongState) throw;
        stopLoop(Phase::Stopped);  // the connection is gone: the loop ends quietly
        return;
    }
    if (went < n) {
        throw platform::Error(platform::kObjectErrorBase,
                              u"The file became shorter while it was sent: " + localFile_,
                              std::u16string(kErrorSource));
    }
    sent_ += n;
    byteCounter_ += n + protocol::kCodeMessageSize;
    raiseTransfered();
}

void FileOUT::raiseTransfered() {
    std::int32_t percent = 100;
    std::u16string bytes = u"0";
    if (announcedSize_ != 0) {
        percent = percentOf(sent_, announcedSize_);
        bytes = progressText(sent_, announcedSize_);
    }
    Transfered(percent, bytes);
}

void FileOUT::stopLoop(Phase next) noexcept {
    if (source_ >= 0) ::close(std::exchange(source_, -1));
    phase_ = next;
}

void FileOUT::abandon(std::int32_t number, const std::u16string& description) noexcept {
    const bool transferring =
        phase_ != Phase::Idle && phase_ != Phase::Complete && phase_ != Phase::Stopped;
    stopLoop(Phase::Stopped);
    if (!transferring) return;
    // The receiver would otherwise wait for a chunk that never comes.
    ignoringFailure([&] { socket_.send(codeMessage(protocol::kCancel)); });
    ignoringFailure([&] { socket_.close(); });
    inbox_.clear();
    ignoringFailure([&] { raiseSockError(errorStats(number, description)); });
}

void FileOUT::Socket_Error(std::int32_t number, const std::u16string& description) {
    if (phase_ == Phase::Waiting || phase_ == Phase::Announced) stopLoop(Phase::Stopped);
    ignoringFailure([&] { raiseSockError(errorStats(number, description)); });
}

void FileOUT::raiseSockError(std::u16string stats) {
    SockError(stats);
}

const platform::ClassInfo& FileOUT::classInfo() const {
    using platform::Param;
    // Members in interface order; methods take ids from 0x60030001 and properties from
    // 0x68030000 in the order they first appear.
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
            .event<>("Connected", {}, kConnected)
            .event<>("FileComplete", {}, kFileComplete)
            .event<std::u16string&>("SockError", {"ErrorStats"}, kSockError)
            .event<std::int32_t&, std::u16string&>("Transfered", {"Percent", "Bytes"}, kTransfered)
            .event<>("Canceled", {}, kCanceled)
            .build();
    return info;
}

}  // namespace skiffline
