#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "skiffline/Controls.h"
#include "transfer/Destination.h"
#include "transfer/Encryption.h"
#include "transfer/ProgressLimit.h"
#include "transfer/ReceiverCutter.h"
#include "transfer/Resume.h"
#include "transfer/Socket.h"

namespace skiffline {

// The receiving control: listens, greets one FileOUT, stores the announced file beneath its
// folder and acknowledges every chunk.
class FileIN final : public _FileIN {
public:
    FileIN();
    ~FileIN() override;

    const platform::ClassInfo& classInfo() const override;

    std::int32_t BPS() override;
    void Cancel() override;
    platform::Variant GetState() override;
    void Disconnect() override;
    void Listen() override;
    platform::Variant LocalFile() const override { return localFile_; }
    void setLocalFile(const platform::Variant& value) override { localFile_ = value; }
    platform::Variant FileSize() const override { return fileSize_; }
    void setFileSize(const platform::Variant& value) override { fileSize_ = value; }
    platform::Variant RemoteIP() const override { return remoteIP_; }
    void setRemoteIP(const platform::Variant& value) override { remoteIP_ = value; }
    std::int32_t LocalPort() const override { return localPort_; }
    void setLocalPort(std::int32_t value) override { localPort_ = value; }
    std::u16string LocalFolder() const override { return localFolder_; }
    void setLocalFolder(const std::u16string& value) override { localFolder_ = value; }
    std::u16string LocalIP() const override { return localIP_; }
    void setLocalIP(const std::u16string& value) override { localIP_ = value; }

    QWidget* createForm(QWidget* parent) override;

    std::int32_t TimeLimit() const override { return timeLimit_; }
    void setTimeLimit(std::int32_t value) override;
    void Refuse(const std::u16string& reason) override;
    bool overwrite() const override { return overwrite_; }
    void setOverwrite(bool value) override { overwrite_ = value; }
    std::uint64_t maxSize() const override { return maxSize_; }
    void setMaxSize(std::uint64_t value) override { maxSize_ = value; }
    std::uint32_t batchIndex() const override { return batchPosition().index; }
    std::uint32_t batchCount() const override { return batchPosition().count; }
    std::u16string storedFile() const override { return storedFile_; }
    bool verifying() const override { return verifying_; }
    void setVerifying(bool value) override { verifying_ = value; }
    std::u16string digest() const override { return digest_; }
    bool verified() const override { return verified_; }
    std::u16string identityFile() const override { return encryption_.identityFile(); }
    void setIdentityFile(const std::u16string& path) override;
    std::u16string fingerprint() const override { return encryption_.ownFingerprint(); }
    bool requireEncryption() const override { return encryption_.requireEncryption(); }
    void setRequireEncryption(bool value) override { encryption_.setRequireEncryption(value); }
    std::u16string allowedSenders() const override { return encryption_.allowedSenders(); }
    void setAllowedSenders(const std::u16string& path) override;
    bool encrypted() const override { return encryption_.encrypted(); }
    std::u16string peerFingerprint() const override { return encryption_.peerFingerprint(); }

    bool keepPartial() const override { return keepPartial_; }
    void setKeepPartial(bool value) override { keepPartial_ = value; }
    void setPeerFilter(std::function<bool(const std::u16string& address)> accepts) override {
        peerFilter_ = std::move(accepts);
    }
    std::uint64_t resumedAt() const override { return resumedAt_; }
    std::u16string partialFile() const override { return destination_.partDisplayPath(); }
    NameCheck checkName(const std::u16string& name) const override;
    std::optional<std::u16string> sizeRefusal(std::uint64_t size) const override;
    void putErrorReport(std::string_view property, const platform::Variant& value) override;

private:
    // Offering: the file is announced and taken, and the digest of the partial file to offer is
    // being taken; the data request follows it.
    enum class Phase { Idle, Listening, Greeted, Offering, Receiving, Complete };
    // Why the receiver gave a transfer up, for a sender that understands it.
    struct Reason {
        std::string_view code;
        std::u16string text;
    };

    void onConnectionRequest();
    void onDataArrival();
    void takeWhileHostIsBusy();
    bool receiveUnlessBackedUp();
    template <class Event, class... Args>
    void raiseToHost(Event& event, Args&... args);
    void onSocketError(std::int32_t number, const std::u16string& description);
    void onClosedByPeer();
    void onQuiet();
    void onTimeLimit();
    void handleMessages(const std::function<void()>& take);
    void takeMessages();
    void startEncryption();
    void greetOnceSecured();
    void readyFile(std::span<const std::uint8_t> name, std::span<const std::uint8_t> size);
    bool offersHeld() const;
    std::uint64_t offerable(std::optional<std::uint64_t> held, std::uint64_t size) const;
    std::uint64_t heldFor(const std::u16string& chosen) const;
    void startOver();
    void offerHeld();
    void startAt(std::uint64_t offset);
    Destination admittedDestination();
    template <class Step>
    auto refusing(Step&& step) -> decltype(step());
    std::optional<ReceiverCutter::Message> nextAfterChunks();
    void writeFileData();
    void chunkWritten(std::size_t bytes);
    void acknowledgeSoon();
    void sendAcknowledgements();
    void endOfFile(const std::optional<Sha256Digest>& sendersDigest);
    Sha256Digest checkCopy(const Sha256Digest& sendersDigest);
    void cancelledBySender();
    void cancelTransfer(const Reason& reason) noexcept;
    void stop(Phase next) noexcept;
    void abandon(std::u16string stats, const Reason& reason) noexcept;
    void abandonOnFailure() noexcept;
    bool transferring() const {
        return phase_ == Phase::Greeted || phase_ == Phase::Offering || phase_ == Phase::Receiving;
    }
    bool peerGone() const { return socket_.state() != Socket::kConnected; }
    void progressed();
    ReceiverCutter::Phase cutterPhase() const;
    protocol::BatchPosition batchPosition() const;
    // The announced bytes not yet taken as chunks.
    std::uint64_t remaining() const { return size_ - taken_; }

    platform::Variant localFile_, fileSize_, remoteIP_;
    std::int32_t localPort_ = 0;
    std::u16string localFolder_, localIP_;
    std::int32_t timeLimit_ = 0;
    bool keepPartial_ = true;
    bool overwrite_ = true;
    std::uint64_t maxSize_ = 0;
    bool verifying_ = true;
    std::u16string digest_;
    bool verified_ = false;
    std::uint64_t resumedAt_ = 0;
    std::function<bool(const std::u16string&)> peerFilter_;

    Phase phase_ = Phase::Idle;
    std::u16string announcedName_;
    std::uint64_t size_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t byteCounter_ = 0;
    std::size_t acknowledgementsDue_ = 0;
    std::vector<std::span<const std::uint8_t>> chunks_;  // taken from one read, to be written
    std::uint64_t taken_ = 0;  // chunk bytes taken from the connection; received_ told of
    std::optional<Reason>
        refusal_;                 // a refused name or a corrupt copy, for the cancel that follows
    int hostDepth_ = 0;           // host handlers under way that let callbacks nest
    bool closeDeferred_ = false;  // the sender closed while a host handler ran
    bool bytesSinceProgress_ = false;
    protocol::BatchPosition batch_;  // of the last transfer, once the cutter forgot it
    std::u16string storedFile_;
    Encryption encryption_;
    bool greetedInside_ = false;  // the greeting again, once the TLS handshake was done
    Destination destination_;
    std::filesystem::path spaceFolder_;  // whose free space the file's size was checked against
    std::uint64_t countedHeld_ = 0;      // bytes of a partial file to offer, counted as there
    ReceiverCutter cutter_;
    QTimer quiet_;
    QTimer ackWait_;  // acknowledgements due, waiting for more
    ProgressLimit timeLimitClock_{socket_};
    Socket socket_;
    PrefixWait heldDigestWait_{socket_};
    std::uint64_t heldDigested_ = 0;  // of the partial file offered, when last looked at
};

}  // namespace skiffline
