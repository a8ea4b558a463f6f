#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/component/Dispatch.h"
#include "platform/component/Events.h"

class QWidget;

// The default interfaces of the two transfer controls. A host gets one from a created object with
// platform::queryInterface<skiffline::_FileOUT>(object); late-bound hosts use the same members
// by name. Members are declared in interface order.
namespace skiffline {

// The default interface of Skiffline.FileOUT, the sending control: it connects to a listening
// FileIN, announces LocalFile as RemoteFile and sends it in acknowledged chunks of PacketSize - 4
// bytes.
class _FileOUT : public platform::Dispatch {
public:
    // The name platform::queryInterface asks the object for.
    static constexpr std::string_view kInterfaceName = "_FileOUT";
    // Event dispatch identifiers of __FileOUT.
    enum EventId : platform::DispId {
        kConnected = 1,
        kFileComplete = 2,
        kSockError = 3,
        kTransfered = 4,
        kCanceled = 5
    };

    // Cancels the transfer: the receiver is told, the file closed, Canceled raised.
    virtual void Cancel() = 0;
    // The bytes sent in data messages since the last call, and the count back to 0.
    virtual std::int32_t BPS() = 0;
    // The length of LocalFile in bytes, set when sending starts.
    virtual platform::Variant FileSize() const = 0;
    // Closes the connection.
    virtual void Disconnect() = 0;
    // The socket's state code (a 16-bit integer).
    virtual platform::Variant GetState() = 0;
    // Starts a transfer: checks LocalFile and connects to RemoteIP, RemotePort; SockError when
    // LocalFile does not exist.
    virtual void Connect() = 0;
    // The length of one data message (5 or more).
    virtual std::int16_t PacketSize() const = 0;
    // Sets PacketSize.
    virtual void setPacketSize(std::int16_t value) = 0;
    // The port to connect to.
    virtual std::int32_t RemotePort() const = 0;
    // Sets RemotePort.
    virtual void setRemotePort(std::int32_t value) = 0;
    // The host to connect to, a name or an address.
    virtual std::u16string RemoteIP() const = 0;
    // Sets RemoteIP.
    virtual void setRemoteIP(const std::u16string& value) = 0;
    // The name the file is announced under: the path beneath the receiver's folder.
    virtual std::u16string RemoteFile() const = 0;
    // Sets RemoteFile.
    virtual void setRemoteFile(const std::u16string& value) = 0;
    // The path of the file to send.
    virtual std::u16string LocalFile() const = 0;
    // Sets LocalFile.
    virtual void setLocalFile(const std::u16string& value) = 0;
    // Writes FileSize, which sending overwrites.
    virtual void setFileSize(const platform::Variant& value) = 0;

    // The control's face for Qt hosts: the fixed 20 x 20 picture, owned by parent.
    virtual QWidget* createForm(QWidget* parent) = 0;

    // Ours, beyond the published members:
    // Milliseconds without a message from the receiver that moves the transfer on (its greeting,
    // its data request, an acknowledgement of a chunk in flight, its word that the file is
    // stored), while it owes one, before the control cancels, closes and raises SockError 10060;
    // 0 (the default) waits without limit.
    virtual std::int32_t TimeLimit() const = 0;
    // Sets TimeLimit.
    virtual void setTimeLimit(std::int32_t value) = 0;
    // Why the receiver cancelled, when it said so (receivers of this library do): a word such as
    // "refused", "failed", "protocol", "timeout" or "cancelled", and its text, for example "it
    // already exists". Both are set before Canceled is raised and cleared by Connect.
    virtual std::u16string CancelCode() const = 0;
    // The receiver's reason, in words (see CancelCode).
    virtual std::u16string CancelText() const = 0;

    // Raised when the receiver's greeting has arrived, just before the announcement is sent.
    platform::Event<> Connected{eventSource(), kConnected};
    // Raised when the last chunk was acknowledged and the end of file sent.
    platform::Event<> FileComplete{eventSource(), kFileComplete};
    // Raised with the error's text (ErrorStats) on a socket error, or when Connect finds no file.
    platform::Event<std::u16string&> SockError{eventSource(), kSockError};
    // Raised after each data message with the percent sent and the bytes as text ("1.0 kb / 2.0
    // kb").
    platform::Event<std::int32_t&, std::u16string&> Transfered{eventSource(), kTransfered};
    // Raised when the host cancelled or the receiver did.
    platform::Event<> Canceled{eventSource(), kCanceled};
};

// The default interface of Skiffline.FileIN, the receiving control: it listens on LocalPort, stores
// the announced file beneath LocalFolder and acknowledges each chunk.
class _FileIN : public platform::Dispatch {
public:
    // The name platform::queryInterface asks the object for.
    static constexpr std::string_view kInterfaceName = "_FileIN";
    // Event dispatch identifiers of __FileIN.
    enum EventId : platform::DispId {
        kConnected = 1,
        kSockError = 2,
        kTransfered = 3,
        kFileComplete = 4,
        kCanceled = 5
    };

    // The bytes that arrived since the last call, and the count back to 0.
    virtual std::int32_t BPS() = 0;
    // Cancels the transfer: the sender is told, the file closed, Canceled raised.
    virtual void Cancel() = 0;
    // The socket's state code (a 16-bit integer).
    virtual platform::Variant GetState() = 0;
    // Closes the connection.
    virtual void Disconnect() = 0;
    // Starts listening on LocalPort for one sender.
    virtual void Listen() = 0;
    // Where the file is stored: set from the announcement, and the host may change it from its
    // Connected handler.
    virtual platform::Variant LocalFile() const = 0;
    // Sets LocalFile.
    virtual void setLocalFile(const platform::Variant& value) = 0;
    // The announced size, as its text of decimal digits.
    virtual platform::Variant FileSize() const = 0;
    // Sets FileSize.
    virtual void setFileSize(const platform::Variant& value) = 0;
    // The address of the connected sender.
    virtual platform::Variant RemoteIP() const = 0;
    // Sets RemoteIP.
    virtual void setRemoteIP(const platform::Variant& value) = 0;
    // The port to listen on (0: the system chooses); after Listen, the port in use.
    virtual std::int32_t LocalPort() const = 0;
    // Sets LocalPort.
    virtual void setLocalPort(std::int32_t value) = 0;
    // The folder announced names are stored beneath; empty: the process's current folder.
    virtual std::u16string LocalFolder() const = 0;
    // Sets LocalFolder.
    virtual void setLocalFolder(const std::u16string& value) = 0;
    // The address Listen binds; empty: every interface.
    virtual std::u16string LocalIP() const = 0;
    // Sets LocalIP.
    virtual void setLocalIP(const std::u16string& value) = 0;

    // The control's face for Qt hosts: the fixed 20 x 20 picture, owned by parent.
    virtual QWidget* createForm(QWidget* parent) = 0;

    // Ours, beyond the published members:
    // Milliseconds without a message from the sender that moves the transfer on (its
    // announcement, a chunk, its end of file), from the accepted connection to the end of file,
    // before the control cancels, closes and raises SockError 10060; 0 (the default) waits
    // without limit.
    virtual std::int32_t TimeLimit() const = 0;
    // Sets TimeLimit.
    virtual void setTimeLimit(std::int32_t value) = 0;
    // Turns down the announced file, from the Connected handler: the control opens nothing,
    // sends the cancel (with the reason to a sender of this library, whose CancelText it
    // becomes), closes the connection and raises Canceled. Later in a transfer it cancels it
    // the same way.
    virtual void Refuse(const std::u16string& reason) = 0;

    // Ours, for C++ hosts only (no part of the type information):
    // Whether a file that stands at the destination's path may be replaced: true (the default,
    // as the published control replaces it) or false. False refuses such a file at the
    // announcement, and a file that appears there during the transfer (a user's, another
    // receiver's) stays as it is: the transfer then ends with SockError, the reason "a file of
    // that name appeared during the transfer", and the partial file kept or removed as for any
    // failure.
    virtual bool overwrite() const = 0;
    // Sets overwrite.
    virtual void setOverwrite(bool value) = 0;
    // The largest file taken, in bytes; 0 (the default) takes any size the free space of the
    // folder holds. A larger announcement is refused before anything is opened, and a sender of
    // this library hears why.
    virtual std::uint64_t maxSize() const = 0;
    // Sets maxSize.
    virtual void setMaxSize(std::uint64_t value) = 0;

    // Raised when the announcement has arrived: LocalFile and FileSize hold it, the file is not yet
    // open.
    platform::Event<> Connected{eventSource(), kConnected};
    // Raised with the error's text (ErrorStats) on a socket error.
    platform::Event<std::u16string&> SockError{eventSource(), kSockError};
    // Raised once after Connected and after each written chunk, with the percent received and the
    // bytes as text.
    platform::Event<std::int32_t&, std::u16string&> Transfered{eventSource(), kTransfered};
    // Raised when the end of file has arrived and the file is stored.
    platform::Event<> FileComplete{eventSource(), kFileComplete};
    // Raised when the host cancelled or the sender did.
    platform::Event<> Canceled{eventSource(), kCanceled};
};

}  // namespace skiffline
