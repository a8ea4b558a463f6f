#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/Dispatch.h"
#include "platform/component/Events.h"

class QWidget;

// The default interfaces of the two transfer controls. A host gets one from a created object with
// platform::queryInterface<skiffline::_FileOUT>(object); late-bound hosts use the same members
// by name. Members are declared in interface order.
namespace skiffline {

// The state codes GetState reports, for both controls.
enum class SocketState : std::int16_t {
    Closed = 0,
    Open = 1,
    Listening = 2,
    ConnectionPending = 3,
    ResolvingHost = 4,
    HostResolved = 5,
    Connecting = 6,
    Connected = 7,
    Closing = 8,  // the peer has closed its side
    Error = 9,
};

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
        kCanceled = 5,
        kVerified = 6,    // ours, outside the type information
        kNewReceiver = 7  // ours, outside the type information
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

    // Ours, for C++ hosts only (no part of the type information):
    // Where this file stands in a batch that the host sends one file a connection: file index of
    // count, both from 1 (at most 1000000 files). A receiver of this library hears it with the
    // announcement and knows from it whether more files follow; any other receiver hears
    // nothing of it. 0 of 0 (the default): a file of its own.
    virtual std::uint32_t batchIndex() const = 0;
    // The count of files in the batch (see batchIndex).
    virtual std::uint32_t batchCount() const = 0;
    // Sets batchIndex and batchCount for the next Connect; index 0 and count 0 say no batch, any
    // other pair must have 1 <= index <= count <= 1000000 (error 5 otherwise).
    virtual void setBatchPosition(std::uint32_t index, std::uint32_t count) = 0;
    // Whether the control checks the copy with a receiver of this library that offers it (true,
    // the default): both sides take the file's SHA-256 digest as it goes, the receiver compares
    // them before it stores the file, and a copy whose digest differs is not stored (SockError,
    // CancelCode "corrupt"). False sends as a receiver that does not check would be sent to.
    virtual bool verifying() const = 0;
    // Sets verifying; it counts from the next greeting.
    virtual void setVerifying(bool value) = 0;
    // The SHA-256 digest of the file as it was sent, 64 lower-case hexadecimal digits, once the
    // last chunk has gone to a receiver that checks the copy; empty otherwise. Cleared by Connect.
    virtual std::u16string digest() const = 0;
    // Whether the receiver said that it stored the file and that the copy's digest is digest():
    // set before Verified and FileComplete, cleared by Connect.
    virtual bool verified() const = 0;
    // Whether the control goes on with a broken transfer when a receiver of this library offers
    // the partial file it kept of an earlier one (true, the default): the receiver names the
    // partial file's length and SHA-256 digest, and when the same first bytes of LocalFile have
    // that digest only the rest is sent, else the whole file. False sends the whole file always.
    virtual bool resuming() const = 0;
    // Sets resuming; it counts from the next greeting.
    virtual void setResuming(bool value) = 0;
    // Where the data of the current or last transfer started: the bytes the receiver already
    // held, which Transfered counts as sent and BPS does not; 0 for a transfer from the start.
    // Known when the first chunk goes, cleared by Connect.
    virtual std::uint64_t resumedAt() const = 0;
    // The length of a data message's code (three digits and the separator): a chunk is
    // PacketSize minus this many bytes.
    static constexpr std::int32_t kCodeMessageSize = 4;
    // The most files a batch holds (see setBatchPosition).
    static constexpr std::uint32_t kMaxBatchFiles = 1000000;
    // Writes a property of the error-report component that the library reports its failures to,
    // which every control of the thread shares: SilentMode (true keeps the reports off the
    // screen), LogPath (the folder of its log) or any other it has. A failure of the component's
    // is ignored.
    virtual void putErrorReport(std::string_view property, const platform::Variant& value) = 0;

    // Encryption between two sides of this library (TLS 1.3, each side known by its key): on
    // whenever the receiver offers it, and then the name, the size and the data all travel
    // inside it. A receiver that cannot encrypt is sent to in plain unless requireEncryption is
    // set or a trust is named (expectedReceiver, or a line for the receiver in knownReceivers).
    // The file of this side's key, an Ed25519 key made there on first use (mode 0600; a link,
    // another user's file or a more open one is refused); empty (the default):
    // $XDG_CONFIG_HOME/skiffline/identity.key. Read at Connect, which fails on a key file it
    // cannot use.
    virtual std::u16string identityFile() const = 0;
    // Sets identityFile.
    virtual void setIdentityFile(const std::u16string& path) = 0;
    // This side's key's fingerprint (52 letters and digits in groups of four, as
    // "A3R7-3D62-...-F6UQ"), once Connect has read the key; empty before.
    virtual std::u16string fingerprint() const = 0;
    // Whether a receiver that cannot encrypt is refused (false by default): the control then
    // sends the cancel after its greeting and raises SockError 40211.
    virtual bool requireEncryption() const = 0;
    // Sets requireEncryption.
    virtual void setRequireEncryption(bool value) = 0;
    // The fingerprint the receiver's key must have (any case, dashes or none; error 5 for a text
    // that is no fingerprint); empty (the default): knownReceivers decides. Another key ends
    // the handshake before anything of the file is sent: SockError 40211.
    virtual std::u16string expectedReceiver() const = 0;
    // Sets expectedReceiver.
    virtual void setExpectedReceiver(const std::u16string& fingerprint) = 0;
    // The file of receivers known by their keys, a line "HOST:PORT FINGERPRINT [label]" each;
    // empty (the default): none, and any key is taken. A receiver that shows this side's own key
    // is known. A receiver whose key differs from the one on its line is refused (SockError
    // 40211, the text naming both keys and the line); one not in the file raises NewReceiver
    // and, once trusted, is added to the file.
    virtual std::u16string knownReceivers() const = 0;
    // Sets knownReceivers.
    virtual void setKnownReceivers(const std::u16string& path) = 0;
    // The known-receivers file of the user's configuration, $XDG_CONFIG_HOME/skiffline/
    // known_receivers, for a host that keeps its receivers where the skiffline command does.
    virtual std::u16string defaultKnownReceivers() const = 0;
    // How knownReceivers names the receiver of RemoteIP and RemotePort: the host in lower case,
    // in brackets when it holds a colon, then ":" and the port ("[::1]:5000").
    virtual std::u16string knownReceiverName() const = 0;
    // Whether the transfer under way or last ended went inside TLS, once the receiver's
    // greeting inside it came; cleared by Connect.
    virtual bool encrypted() const = 0;
    // The receiver's key's fingerprint when encrypted(); empty otherwise.
    virtual std::u16string peerFingerprint() const = 0;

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

private:
    // The source of the events below, which no late-bound sink is connected to: they are no part
    // of the type information.
    platform::EventSource ownEvents_;

public:
    // Ours, for C++ hosts only: raised with the digest (see digest()) when the receiver has
    // stored the file and its copy has that digest, just before FileComplete.
    platform::Event<const std::u16string&> Verified{ownEvents_, kVerified};
    // Ours, for C++ hosts only: raised with the receiver's key's fingerprint after the TLS
    // handshake, before anything of the file is sent, when knownReceivers is set and holds no
    // line for the receiver. A handler that sets Trusted to true lets the transfer go on, and
    // the receiver is remembered in the file; otherwise (the default) it is refused with
    // SockError 40211.
    platform::Event<const std::u16string&, bool&> NewReceiver{ownEvents_, kNewReceiver};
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
        kCanceled = 5,
        kVerified = 6  // ours, outside the type information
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
    // Where the announced file stands in its sender's batch, as a sender of this library states
    // it: file index of count, both from 1; 0 of 0 when the sender stated none (a single file,
    // or a sender of the base protocol). Known once the announcement's field has arrived, and
    // kept after the transfer ends until the next connection, so that a host can tell from its
    // FileComplete, Canceled or SockError handler whether the sender has more to send.
    virtual std::uint32_t batchIndex() const = 0;
    // The count of files in the sender's batch (see batchIndex).
    virtual std::uint32_t batchCount() const = 0;
    // The path the last transfer stored its file at, once FileComplete is raised; empty before
    // and after a transfer that did not complete.
    virtual std::u16string storedFile() const = 0;
    // Whether the control offers a sender of this library to check the copy (true, the default):
    // both sides take the file's SHA-256 digest as it goes, and before the file is stored the
    // copy's is compared with the sender's. A copy whose digest differs is not stored: its partial
    // file stays on disk whatever keeps or removes partial files, the file of the destination's
    // name stays as it was, the sender hears the reason "corrupt", and SockError is raised.
    virtual bool verifying() const = 0;
    // Sets verifying; it counts from the next connection.
    virtual void setVerifying(bool value) = 0;
    // The SHA-256 digest of the copy, 64 lower-case hexadecimal digits, once the end of file has
    // arrived from a sender that checks the copy (also when the digests differ); empty
    // otherwise. Cleared when a connection is accepted.
    virtual std::u16string digest() const = 0;
    // Whether the copy's digest is the sender's and the file is stored: set before Verified and
    // FileComplete, cleared when a connection is accepted.
    virtual bool verified() const = 0;
    // Whether a transfer that does not complete leaves its partial file on disk (true, the
    // default) or removes it; either way the file of that name stays as it was. A control that
    // keeps partial files also offers a sender of this library to go on with one: a partial file
    // of its own for the announced name (marked as such when it was created, so that a user's
    // file of a similar name is never taken for one), which the sender compares with its file by
    // the digest of its bytes. One not gone on with stays until the finished file replaces it.
    virtual bool keepPartial() const = 0;
    // Sets keepPartial.
    virtual void setKeepPartial(bool value) = 0;
    // Where the data of the current or last transfer started: the bytes of a partial file it
    // went on with, which Transfered counts as received and BPS does not; 0 for a transfer from
    // the start. Known once the sender has answered the offer, cleared when a connection is
    // accepted.
    virtual std::uint64_t resumedAt() const = 0;
    // Which senders a connection is taken from, by their address as RemoteIP shows it: one from
    // any other is closed as it is accepted, before it is greeted, and listening goes on. An empty
    // function (the default) takes every sender.
    virtual void setPeerFilter(std::function<bool(const std::u16string& address)> accepts) = 0;
    // The partial file of the current or last transfer, as messages name it; empty when none was
    // opened.
    virtual std::u16string partialFile() const = 0;
    // What stands at the path of an announced name (see checkName).
    enum class Occupant {
        Nothing,
        Folder,
        Other,    // a file, a link, a device: anything that is not a folder
        Unknown,  // it could not be looked at; storing the file meets the same failure
    };
    // What an announced name comes to beneath LocalFolder (see checkName).
    struct NameCheck {
        // Why the control refuses the name: the name rule's reason ("it leads out of the
        // folder"), or one met on the way to its path ("it leads out of the folder through a
        // link"); nothing when it takes it.
        std::optional<std::u16string> refusal;
        // The folders and the file the name rule takes the name for, outermost first, in UTF-8;
        // empty when the rule itself refuses the name.
        std::vector<std::string> components;
        // What stands at the name's path today.
        Occupant occupant = Occupant::Nothing;
    };
    // What a name comes to beneath LocalFolder, resolved as the control resolves an announced
    // name when it stores the file, but without creating anything or following a link: for a
    // host that decides from its Connected handler whether to take the file.
    virtual NameCheck checkName(const std::u16string& name) const = 0;
    // Why a file of size bytes is refused beneath LocalFolder (more than maxSize, or more than
    // the folder's free space holds), as the control refuses it; nothing when it is taken. While
    // an announced file is taken (from Connected on), a partial file of the control's own for
    // LocalFile that it will offer the sender counts as there: only the rest must fit (and the
    // whole, checked again, if the sender starts over).
    virtual std::optional<std::u16string> sizeRefusal(std::uint64_t size) const = 0;
    // The reason of a file refused because one stands at its path and overwrite is false.
    static constexpr std::u16string_view kExistsReason = u"it already exists";
    // The reason of a file refused because one appeared at its path during the transfer.
    static constexpr std::u16string_view kAppearedReason =
        u"a file of that name appeared during the transfer";
    // How the description of SockError begins for a copy whose digest is not the sender's.
    static constexpr std::u16string_view kCorruptCopy =
        u"The copy does not match the sender's file";
    // Writes a property of the error-report component that the library reports its failures to
    // (see _FileOUT::putErrorReport).
    virtual void putErrorReport(std::string_view property, const platform::Variant& value) = 0;

    // Encryption between two sides of this library (TLS 1.3, each side known by its key): the
    // greeting offers it, and a sender of this library takes it, so that the name, the size and
    // the data travel inside it; the sender's key is always asked for. A sender that cannot
    // encrypt sends in plain unless requireEncryption or allowedSenders is set.
    // The file of this side's key, an Ed25519 key made there on first use (mode 0600; a link,
    // another user's file or a more open one is refused); empty (the default):
    // $XDG_CONFIG_HOME/skiffline/identity.key. Read at Listen, which fails on a key file it
    // cannot use.
    virtual std::u16string identityFile() const = 0;
    // Sets identityFile.
    virtual void setIdentityFile(const std::u16string& path) = 0;
    // This side's key's fingerprint (52 letters and digits in groups of four), which senders
    // check, once Listen has read the key; empty before.
    virtual std::u16string fingerprint() const = 0;
    // Whether a sender that cannot encrypt is refused (false by default): its announcement is
    // answered with the cancel, reason "refused", and SockError 40211 is raised; no byte of the
    // file is taken.
    virtual bool requireEncryption() const = 0;
    // Sets requireEncryption.
    virtual void setRequireEncryption(bool value) = 0;
    // The file of the senders taken, a fingerprint a line with '#' comments; empty (the
    // default): any sender's key. Read at Listen (which fails on a file with a bad line). A
    // sender whose key is not in it is refused in the TLS handshake, before its announcement
    // (SockError 40211); a sender that cannot encrypt is refused as under requireEncryption.
    virtual std::u16string allowedSenders() const = 0;
    // Sets allowedSenders.
    virtual void setAllowedSenders(const std::u16string& path) = 0;
    // Whether the transfer under way or last ended goes inside TLS, once the handshake is done;
    // cleared when a connection is accepted.
    virtual bool encrypted() const = 0;
    // The sender's key's fingerprint when encrypted(); empty otherwise.
    virtual std::u16string peerFingerprint() const = 0;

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

private:
    // The source of the events below, which no late-bound sink is connected to: they are no part
    // of the type information.
    platform::EventSource ownEvents_;

public:
    // Ours, for C++ hosts only: raised with the digest (see digest()) when the file is stored and
    // the copy's digest is the sender's, just before FileComplete.
    platform::Event<const std::u16string&> Verified{ownEvents_, kVerified};
};

}  // namespace skiffline
