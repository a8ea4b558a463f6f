#pragma once

#include <cstdint>
#include <string>

#include "skiffline/Controls.h"
#include "transfer/ByteQueue.h"
#include "transfer/Protocol.h"
#include "transfer/Socket.h"

namespace skiffline {

// The sending control: connects to a listening FileIN, announces one file and sends it in
// acknowledged chunks. The send loop is a state machine driven by the receiver's messages: each
// acknowledgement sends the next chunk, so nothing waits inside an event handler.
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

private:
    enum class Phase { Idle, Connecting, Announced, Waiting, Complete, Stopped };

    void Socket_DataArrival();
    void Socket_Error(std::int32_t number, const std::u16string& description);
    void act(const protocol::Code& code);
    void SendFileStats();
    void SendFileData();
    void continueSendFileData();
    void sendChunk();
    void stopLoop(Phase next) noexcept;
    void abandon(std::int32_t number, const std::u16string& description) noexcept;
    void raiseSockError(std::u16string stats);
    void raiseTransfered();

    std::u16string localFile_, remoteFile_, remoteIP_;
    std::int32_t remotePort_ = 0;
    std::int16_t packetSize_ = 0;
    platform::Variant fileSize_;

    Phase phase_ = Phase::Idle;
    std::uint64_t announcedSize_ = 0;
    std::uint32_t chunkLength_ = 0;
    std::uint64_t sent_ = 0;
    bool last_ = false;
    int source_ = -1;
    std::uint64_t byteCounter_ = 0;

    ByteQueue inbox_;
    Socket socket_;
};

}  // namespace skiffline
