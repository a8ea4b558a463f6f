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

class _FileOUT : public platform::Dispatch {
public:
    static constexpr std::string_view kInterfaceName = "_FileOUT";
    // Event dispatch identifiers of __FileOUT.
    enum EventId : platform::DispId {
        kConnected = 1,
        kFileComplete = 2,
        kSockError = 3,
        kTransfered = 4,
        kCanceled = 5
    };

    virtual void Cancel() = 0;
    virtual std::int32_t BPS() = 0;
    virtual platform::Variant FileSize() const = 0;
    virtual void Disconnect() = 0;
    virtual platform::Variant GetState() = 0;
    virtual void Connect() = 0;
    virtual std::int16_t PacketSize() const = 0;
    virtual void setPacketSize(std::int16_t value) = 0;
    virtual std::int32_t RemotePort() const = 0;
    virtual void setRemotePort(std::int32_t value) = 0;
    virtual std::u16string RemoteIP() const = 0;
    virtual void setRemoteIP(const std::u16string& value) = 0;
    virtual std::u16string RemoteFile() const = 0;
    virtual void setRemoteFile(const std::u16string& value) = 0;
    virtual std::u16string LocalFile() const = 0;
    virtual void setLocalFile(const std::u16string& value) = 0;
    virtual void setFileSize(const platform::Variant& value) = 0;

    // The control's face for Qt hosts: the fixed 20 x 20 picture, owned by parent.
    virtual QWidget* createForm(QWidget* parent) = 0;

    // Ours, beyond the published members:
    // Milliseconds without a byte from the receiver, while it owes an answer, before the control
    // cancels, closes and raises SockError 10060; 0 (the default) waits without limit.
    virtual std::int32_t TimeLimit() const = 0;
    virtual void setTimeLimit(std::int32_t value) = 0;
    // Why the receiver cancelled, when it said so (receivers of this library do): a word such as
    // "refused", "failed", "protocol", "timeout" or "cancelled", and its text, for example "it
    // already exists". Both are set before Canceled is raised and cleared by Connect.
    virtual std::u16string CancelCode() const = 0;
    virtual std::u16string CancelText() const = 0;

    platform::Event<> Connected{eventSource(), kConnected};
    platform::Event<> FileComplete{eventSource(), kFileComplete};
    platform::Event<std::u16string&> SockError{eventSource(), kSockError};
    platform::Event<std::int32_t&, std::u16string&> Transfered{eventSource(), kTransfered};
    platform::Event<> Canceled{eventSource(), kCanceled};
};

class _FileIN : public platform::Dispatch {
public:
    static constexpr std::string_view kInterfaceName = "_FileIN";
    // Event dispatch identifiers of __FileIN.
    enum EventId : platform::DispId {
        kConnected = 1,
        kSockError = 2,
        kTransfered = 3,
        kFileComplete = 4,
        kCanceled = 5
    };

    virtual std::int32_t BPS() = 0;
    virtual void Cancel() = 0;
    virtual platform::Variant GetState() = 0;
    virtual void Disconnect() = 0;
    virtual void Listen() = 0;
    virtual platform::Variant LocalFile() const = 0;
    virtual void setLocalFile(const platform::Variant& value) = 0;
    virtual platform::Variant FileSize() const = 0;
    virtual void setFileSize(const platform::Variant& value) = 0;
    virtual platform::Variant RemoteIP() const = 0;
    virtual void setRemoteIP(const platform::Variant& value) = 0;
    virtual std::int32_t LocalPort() const = 0;
    virtual void setLocalPort(std::int32_t value) = 0;
    // The folder announced names are stored beneath; empty: the process's current folder.
    virtual std::u16string LocalFolder() const = 0;
    virtual void setLocalFolder(const std::u16string& value) = 0;
    // The address Listen binds; empty: every interface.
    virtual std::u16string LocalIP() const = 0;
    virtual void setLocalIP(const std::u16string& value) = 0;

    // The control's face for Qt hosts: the fixed 20 x 20 picture, owned by parent.
    virtual QWidget* createForm(QWidget* parent) = 0;

    // Ours, beyond the published members:
    // Milliseconds without a byte from the sender, from the accepted connection to the end of
    // file, before the control cancels, closes and raises SockError 10060; 0 (the default) waits
    // without limit.
    virtual std::int32_t TimeLimit() const = 0;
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
    virtual void setOverwrite(bool value) = 0;
    // The largest file taken, in bytes; 0 (the default) takes any size the free space of the
    // folder holds. A larger announcement is refused before anything is opened, and a sender of
    // this library hears why.
    virtual std::uint64_t maxSize() const = 0;
    virtual void setMaxSize(std::uint64_t value) = 0;

    platform::Event<> Connected{eventSource(), kConnected};
    platform::Event<std::u16string&> SockError{eventSource(), kSockError};
    platform::Event<std::int32_t&, std::u16string&> Transfered{eventSource(), kTransfered};
    platform::Event<> FileComplete{eventSource(), kFileComplete};
    platform::Event<> Canceled{eventSource(), kCanceled};
};

}  // namespace skiffline
