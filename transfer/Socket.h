#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/component/Error.h"
#include "transfer/ByteQueue.h"

class QTcpServer;
class QTcpSocket;

namespace skiffline {

// The socket layer of the controls: one TCP socket that either listens and then carries the one
// connection it accepted, or connects out. It offers the operations and events the controls
// were written against, numbers its states and errors as their hosts know them, and turns the
// event loop's notifications into callbacks on the owning thread.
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

    Socket();
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Drops the connection or the listening; what was already sent still leaves.
    void close() noexcept;
    // address empty: every interface. Fails with the socket layer's error.
    void listen(const std::u16string& address, std::int32_t port);
    std::int32_t localPort() const;
    // Takes the pending connection and stops listening.
    void accept();
    std::u16string peerAddress() const;
    void connectTo(const std::u16string& host, std::int32_t port);
    void send(std::span<const std::uint8_t> bytes);
    // Sends head, then count bytes of the open file from offset. Returns how many file bytes
    // went: fewer when the file ends early. Fails like send().
    std::size_t sendFile(std::span<const std::uint8_t> head, int file, std::uint64_t offset,
                         std::size_t count);
    // Appends every byte waiting on the connection; returns their count.
    std::size_t receive(ByteQueue& into);
    std::int16_t state() const;

    std::function<void()> onConnectionRequest;
    std::function<void(std::size_t waiting)> onDataArrival;
    std::function<void(std::int32_t number, const std::u16string& description)> onError;
    std::function<void()> onClosedByPeer;

private:
    void adopt(QTcpSocket* socket);
    void requireConnected() const;
    int descriptor() const;
    void closeServer() noexcept;

    QObject owner_;
    QTcpServer* server_ = nullptr;
    QTcpSocket* socket_ = nullptr;
    bool failed_ = false;
    bool peerClosed_ = false;
    std::vector<std::uint8_t> spill_;  // file bytes the system could not take at once
};

}  // namespace skiffline
