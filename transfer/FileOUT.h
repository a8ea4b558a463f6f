#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "skiffline/Controls.h"
#include "transfer/Digest.h"
#include "transfer/Encryption.h"
#include "transfer/ProgressLimit.h"
#include "transfer/Protocol.h"
#include "transfer/Resume.h"
#include "transfer/SenderCutter.h"
#include "transfer/Socket.h"

namespace skiffline {

// The sending control: connects to a listening FileIN, announces one file and sends it in
// acknowledged chunks. The send loop is a state machine driven by the receiver's messages: each
// acknowledgement lets the next chunk go, so nothing waits inside an event handler. With a
// receiver that speaks our extension its window of bytes travels unacknowledged, and the file is
// complete only once the receiver says it is stored; with any other, one chunk at a time, and
// complete once the last is acknowledged.
//
// While the host's Connected or Transfered handler runs the event loop, what the receiver sends
// is taken then: acknowledgements are counted, and a cancel, a failure of the connection or its
// close raise Canceled or SockError inside that handler. Connected, Transfered and FileComplete
// are never raised inside another handler of the control: the next chunk goes, and the file
// completes, once the handler has returned.
class FileOUT final : public _FileOUT {
public:
    FileOUT();
    ~FileOUT() override;

    const platform::ClassInfo& classInfo() const override;

    void Cancel() override;
    std::int32_t BPS() override;
    platform::Variant FileSize() const override { return fileSize_; }
    void Disconnect() override;
    platform::Variant GetState() override;
    void Connect() override;
    std::int16_t PacketSize() const override { return packetSize_; }
    void setPacketSize(std::int16_t value) override { packetSize_ = value; }
    std::int32_t RemotePort() const override { return remotePort_; }
    void setRemotePort(std::int32_t value) override { remotePort_ = value; }
    std::u16string RemoteIP() const override { return remoteIP_; }
    void setRemoteIP(const std::u16string& value) override { remoteIP_ = value; }
    std::u16string RemoteFile() const override { return remoteFile_; }
    void setRemoteFile(const std::u16string& value) override { remoteFile_ = value; }
    std::u16string LocalFile() const override { return localFile_; }
    void setLocalFile(const std::u16string& value) override { localFile_ = value; }
    void setFileSize(const platform::Variant& value) override { fileSize_ = value; }

    QWidget* createForm(QWidget* parent) override;

    std::int32_t TimeLimit() const override { return timeLimit_; }
    void setTimeLimit(std::int32_t value) override;
    std::u16string CancelCode() const override { return cancelCode_; }
    std::u16string CancelText() const override { return cancelText_; }
    std::uint32_t batchIndex() const override { return batchPosition_.index; }
    std::uint32_t batchCount() const override { return batchPosition_.count; }
    void setBatchPosition(std::uint32_t index, std::uint32_t count) override;
    bool verifying() const override { return verifying_; }
    void setVerifying(bool value) override { verifying_ = value; }
    std::u16string digest() const override { return digest_; }
    bool verified() const override { return verified_; }
    bool resuming() const override { return resuming_; }
    void setResuming(bool value) override { resuming_ = value; }
    std::uint64_t resumedAt() const override { return resumedAt_; }
    void putErrorReport(std::string_view property, const platform::Variant& value) override;
    std::u16string identityFile() const override { return encryption_.identityFile(); }
    void setIdentityFile(const std::u16string& path) override;
    std::u16string fingerprint() const override { return encryption_.ownFingerprint(); }
    bool requireEncryption() const override { return encryption_.requireEncryption(); }
    void setRequireEncryption(bool value) override { encryption_.setRequireEncryption(value); }
    std::u16string expectedReceiver() const override { return encryption_.expectedReceiver(); }
    void setExpectedReceiver(const std::u16string& fingerprint) override;
    std::u16string knownReceivers() const override { return encryption_.knownReceivers(); }
    void setKnownReceivers(const std::u16string& path) override;
    std::u16string defaultKnownReceivers() const override;
    std::u16string knownReceiverName() const override;
    bool encrypted() const override { return encryption_.encrypted(); }
    std::u16string peerFingerprint() const override { return encryption_.peerFingerprint(); }

private:
    // Greeted: the greeting taken, Connected being raised. Comparing: the receiver offered a
    // prefix to go on from, whose digest is being taken. Committing: 030§ sent to a receiver
    // that confirms, waiting for its word that the file is stored.
    enum class Phase {
        Idle,
        Connecting,
        Greeted,
        Announced,
        Comparing,
        Sending,
        Committing,
        Complete,
        Stopped
    };

    void onDataArrival();
    void onSocketError(std::int32_t number, const std::u16string& description);
    void onClosedByPeer();
    void onTimeLimit();
    void takeMessages();
    void act(const SenderCutter::Message& message);
    void greeted(const std::optional<protocol::Extension>& receiver);
    void switchToTls();
    void trustReceiver();
    void sendFileStats(const std::optional<protocol::Extension>& receiver);
    void sendFileData(const std::optional<protocol::Extension>& offer);
    void comparePrefix();
    void startSending(std::uint64_t start);
    void acknowledged();
    void advance();
    void sendChunks(std::uint64_t allowed);
    bool sendStraightFromTheFile(std::size_t bytes);
    bool sendBatch(std::uint64_t count, std::size_t bytes);
    void finish();
    void stored(const std::optional<protocol::Extension>& field);
    void cancelledByReceiver(const std::optional<protocol::Extension>& field);
    void raiseNested(const std::function<void()>& raise);
    void updateTimeLimit();
    void progressed();
    void stopLoop(Phase next) noexcept;
    void abandon(std::u16string stats) noexcept;
    void raiseSockError(std::u16string stats);
    void raiseTransfered();
    bool transferring() const;
    bool receiverOwesAnswer() const;

    std::u16string localFile_, remoteFile_, remoteIP_;
    std::int32_t remotePort_ = 0;
    std::int16_t packetSize_ = 0;
    platform::Variant fileSize_;
    std::int32_t timeLimit_ = 0;
    std::u16string cancelCode_, cancelText_;
    protocol::BatchPosition batchPosition_;

    Phase phase_ = Phase::Idle;
    std::uint64_t announcedSize_ = 0;
    std::uint32_t chunkLength_ = 0;
    std::uint32_t window_ = 1;  // chunks that may travel unacknowledged
    bool receiverConfirms_ = false;
    bool verifying_ = true;
    bool resuming_ = true;
    bool askedForOffers_ = false;  // the announcement said resume=1
    std::uint64_t resumedAt_ = 0;
    bool digesting_ = false;                // the receiver checks the copy, and was told so
    std::optional<FileDigest> fileDigest_;  // of the whole file, or of an offered prefix alone
    ResumeOffer offer_;                     // while Comparing
    std::uint64_t prefixHashed_ = 0;        // of it, when the hashing was last looked at
    std::u16string digest_;
    bool verified_ = false;
    int hostHandlers_ = 0;                // of Connected and Transfered, running
    bool cancelAhead_ = false;            // among the messages being taken
    bool acknowledgementsTaken_ = false;  // among them
    bool bytesSinceProgress_ = false;  // from the receiver, since a message moved the transfer on
    std::uint64_t chunks_ = 0;         // chunks of the file
    std::uint64_t chunksSent_ = 0;
    std::uint64_t chunksAcknowledged_ = 0;
    std::uint64_t sent_ = 0;      // file bytes sent
    std::uint64_t reported_ = 0;  // file bytes that Transfered has shown
    std::vector<std::uint8_t> batch_;
    std::vector<iovec> pieces_;
    int source_ = -1;
    std::uint64_t byteCounter_ = 0;

    Encryption encryption_;
    SenderCutter inbox_;
    QTimer fieldWait_;
    Socket socket_;
    ProgressLimit timeLimitClock_{socket_};
    PrefixWait prefixWait_{socket_};
};

}  // namespace skiffline
