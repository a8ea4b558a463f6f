#pragma once

#include <sys/uio.h>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/component/Error.h"
#include "transfer/ByteQueue.h"
#include "transfer/TlsChannel.h"

class QTcpServer;
class QTcpSocket;

namespace skiffline {

// The socket layer of the controls: one TCP socket that either listens and then carries the one
// connection it accepted, or connects out. It offers the operations and events the controls
// were written against, numbers its states and errors as their hosts know them, and turns the
// event loop's notifications into callbacks on the owning thread.
//
// Callbacks are delivered one at a time and in order, and every byte that arrives is handed on,
// whatever the callbacks do: a host handler that runs the event loop inside a callback only
// postpones what arrived meanwhile, and the close or failure of the connection comes after the
// bytes that came before it. Work of the controls' own timers goes through serialized() for the
// same reason. A control that runs a host's handler through lettingCallbacksNest() lets
// arrivals, failures and the peer's close in while that handler runs: they are delivered at once,
// inside the handler, still one at a time and in order, one level deep; the rest (the controls'
// own work, such as their time limits, and room to send) waits until the handler returns.
// What the system has received and the control has not read stays with the system once a
// bounded buffer is full, so that a peer that sends faster than the control takes is held back
// by the connection itself.
//
// Once secure() is called every byte either way goes through TLS: the sends encrypt what they
// are given, receive() hands on what the bytes that arrived decrypt to, and the handshake's own
// bytes go out as they are made. The controls cut and answer the same messages either way.
class Socket final {
public:
    // The state codes GetState reports.
    enum State : std::int16_t {
        kClosed = 0,
        kOpen = 1,
        kListening = 2,
        kConnectionPending = 3,
        kResolvingHost = 4,
        kHostResolved = 5,
        kConnecting = 6,
        kConnected = 7,
        kClosing = 8,  // the peer has closed its side
        kError = 9,
    };
    // A send on a connection that is not open.
    static constexpr std::int32_t kWrongState = 40006;
    // An operation the current state does not allow (connecting while open).
    static constexpr std::int32_t kInvalidOperation = 40020;
    // The TLS handshake or an encrypted record failed, or a key file cannot be used.
    static constexpr std::int32_t kEncryptionFailed = 40210;
    // A peer refused for its key (or this side's key refused by the peer), or for a connection
    // that cannot be encrypted where encryption is required.
    static constexpr std::int32_t kPeerRefused = 40211;

    Socket();
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Drops the connection or the listening; what was already sent still leaves.
    void close() noexcept;
    // address empty: every interface. Fails with the socket layer's error.
    void listen(const std::u16string& address, std::int32_t port);
    std::int32_t localPort() const;
    // Takes the first pending connection from a peer that acceptsPeer allows (by its address as
    // peerAddress() shows it; unset: any) and stops listening; the others are closed. False when
    // none was allowed: listening goes on.
    bool accept(const std::function<bool(const std::u16string& address)>& acceptsPeer = {});
    std::u16string peerAddress() const;
    void connectTo(const std::u16string& host, std::int32_t port);
    // No send raises SIGPIPE, whatever the host does with that signal: a connection the peer
    // dropped fails as any other failure of the connection does.
    void send(std::span<const std::uint8_t> bytes);
    // Sends the pieces in order, in as few system calls as the system allows (at most IOV_MAX
    // pieces). Fails like send().
    void send(std::span<const iovec> pieces);
    // Sends head, then count bytes of the open file from offset. Returns how many file bytes
    // went: fewer when the file ends early. Fails like send().
    std::size_t sendFile(std::span<const std::uint8_t> head, int file, std::uint64_t offset,
                         std::size_t count);
    // Appends every byte waiting on the connection; returns their count.
    std::size_t receive(ByteQueue& into);
    // From now on the connection is TLS through channel: arrived are the bytes that came after
    // the switch, handed to it first, and plain takes what they decrypt to. A client's first
    // handshake bytes go at once. Fails like receive().
    void secure(std::unique_ptr<TlsChannel> channel, std::span<const std::uint8_t> arrived,
                ByteQueue& plain);
    // The connection's TLS since secure(); nullptr on a plain connection.
    const TlsChannel* tls() const { return tls_.get(); }
    // Whether the TLS handshake is done: sends may go.
    bool secured() const { return tls_ && tls_->established(); }
    // Whether bytes have arrived that receive() has not taken yet.
    bool hasPendingBytes() const;
    // Whether a send would go to the system at once: nothing waits in the socket's own buffer.
    bool readyToSend() const;
    std::int16_t state() const;

    // Runs a host's handler from inside a callback so that what arrives while the handler runs
    // the event loop is delivered then, nested in the callback under way.
    void lettingCallbacksNest(const std::function<void()>& handler);

    // Runs work now, or after the callback under way when there is one.
    void serialized(std::function<void()> work);
    std::function<void()> onConnectionRequest;
    std::function<void()> onDataArrival;
    std::function<void(std::int32_t number, const std::u16string& description)> onError;
    std::function<void()> onClosedByPeer;
    // What could not be sent at once has gone: readyToSend() holds again.
    std::function<void()> onReadyToSend;

private:
    struct PendingError {
        std::int32_t number;
        std::u16string description;
    };

    void adopt(QTcpSocket* socket);
    void requireConnected() const;
    int descriptor() const;
    void closeServer() noexcept;
    void clearPending();
    void sendPlain(std::span<const std::uint8_t> bytes);
    void sendEncrypted(std::span<const std::uint8_t> bytes);
    void decrypt(std::span<const std::uint8_t> wire, ByteQueue& plain);
    void flushTls();
    void deliver();
    bool deliverOne(bool nested);

    QObject owner_;
    QTcpServer* server_ = nullptr;
    QTcpSocket* socket_ = nullptr;
    bool failed_ = false;
    bool peerClosed_ = false;
    std::vector<std::uint8_t> spill_;  // file bytes the system could not take at once
    std::unique_ptr<TlsChannel> tls_;
    ByteQueue wire_;                      // what arrived, on its way into tls_
    std::vector<std::uint8_t> gathered_;  // pieces of one send, encrypted together

    // What waits to be delivered.
    bool delivering_ = false;
    bool nestable_ = false;  // a handler run through lettingCallbacksNest() runs
    bool deliveringNested_ = false;
    bool closePending_ = false;
    bool readyToSendPending_ = false;
    std::optional<PendingError> errorPending_;
    std::vector<std::function<void()>> work_;
    std::uint64_t receivedTotal_ = 0;
};

}  // namespace skiffline
