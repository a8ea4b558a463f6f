#pragma once

#include <QTimer>
#include <cstdint>
#include <string>

#include "skiffline/Controls.h"
#include "transfer/Destination.h"
#include "transfer/ReceiverCutter.h"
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

private:
    enum class Phase { Idle, Listening, Greeted, Receiving, Complete };

    void Socket_ConnectionRequest();
    void Socket_DataArrival();
    void Socket_Error(std::int32_t number, const std::u16string& description);
    void QuietTimer_Timeout();
    void takeMessages();
    void ReadyFile(std::span<const std::uint8_t> name, std::span<const std::uint8_t> size);
    void WriteFileData(std::span<const std::uint8_t> chunk);
    void endOfFile();
    void cancelledBySender();
    void stop(Phase next) noexcept;
    void abandonOnFailure() noexcept;

    platform::Variant localFile_, fileSize_, remoteIP_;
    std::int32_t localPort_ = 0;
    std::u16string localFolder_, localIP_;

    Phase phase_ = Phase::Idle;
    std::u16string announcedName_;
    std::uint64_t size_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t byteCounter_ = 0;
    Destination destination_;
    ReceiverCutter cutter_;
    QTimer quiet_;
    Socket socket_;
};

}  // namespace skiffline
