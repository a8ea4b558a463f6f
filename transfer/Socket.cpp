#include "transfer/Socket.h"

#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>

#include "platform/files/Files.h"
#include "platform/text/Unicode.h"
#include "transfer/SigpipeHeld.h"
#include "transfer/TlsChannel.h"

namespace skiffline {
namespace {

constexpr std::u16string_view kSource = u"Socket";
// How long a closed connection may take to hand its last bytes to the system.
constexpr int kLingerMs = 30000;
// What the socket reads ahead of the control; beyond it, the system's buffers and then the
// peer's wait.
constexpr qint64 kReadAheadBytes = 1 << 20;

// The socket error numbers the controls' hosts know, for Qt's socket errors.
std::int32_t errorNumber(QAbstractSocket::SocketError error) {
    using E = QAbstractSocket::SocketError;
    switch (error) {
        case E::ConnectionRefusedError:
        case E::ProxyConnectionRefusedError:
            return 10061;
        case E::RemoteHostClosedError:
        case E::ProxyConnectionClosedError:
            return 10053;
        case E::HostNotFoundError:
        case E::ProxyNotFoundError:
            return 11001;
        case E::SocketAccessError:
            return 10013;
        case E::SocketResourceError:
            return 10055;
        case E::SocketTimeoutError:
        case E::ProxyConnectionTimeoutError:
            return 10060;
        case E::DatagramTooLargeError:
            return 10040;
        case E::NetworkError:
            return 10050;
        case E::AddressInUseError:
            return 10048;
        case E::SocketAddressNotAvailableError:
            return 10049;
        case E::UnsupportedSocketOperationError:
            return 10045;
        case E::UnfinishedSocketOperationError:
            return 10036;
        case E::TemporaryError:
            return 10035;
        case E::OperationError:
            return Socket::kInvalidOperation;
        default:
            return 40001;
    }
}

std::u16string fromQt(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<std::size_t>(s.size()));
}

// An IPv4 peer of a listening socket on every interface shows as IPv4, as users expect.
std::u16string shownAddress(QHostAddress peer) {
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    if (isV4) peer = QHostAddress(v4);
    return fromQt(peer.toString());
}

QString toQt(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

platform::Error socketError(std::int32_t number, const QString& description) {
    return platform::Error(number, fromQt(description), std::u16string(kSource));
}

void checkPort(std::int32_t port) {
    if (port < 0 || port > 65535) {
        throw platform::Error::standard(platform::errc::kInvalidCall, std::u16string(kSource));
    }
}

// A connection that is let go hands over what it still had to send, then ends its side and drops
// whatever the peer still sends until the peer ends its own: a socket closed with bytes unread
// resets the connection, and the peer would lose the last it was sent (a cancel and its reason,
// behind the chunks still travelling towards this side). Deleted when both sides have ended, or
// after a while.
void release(QTcpSocket* socket) {
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const auto endOwnSide = [socket] {
        if (socket->bytesToWrite() == 0)
            ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    };
    socket->readAll();
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QIODevice::bytesWritten, socket, endOwnSide);
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    QTimer::singleShot(kLingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    endOwnSide();
}

}  // namespace

Socket::Socket() = default;

Socket::~Socket() = default;

void Socket::closeServer() noexcept {
    if (!server_) return;
    server_->close();
    server_->deleteLater();
    server_ = nullptr;
}

void Socket::close() noexcept {
    closeServer();
    // The peer hears that nothing more comes, not only that the connection ended.
    if (secured() && socket_) {
        try {
            tls_->close();
            flushTls();
        } catch (...) {
        }
    }
    tls_.reset();
    if (socket_) release(std::exchange(socket_, nullptr));
    failed_ = false;
    peerClosed_ = false;
    clearPending();
}

void Socket::clearPending() {
    closePending_ = readyToSendPending_ = false;
    errorPending_.reset();
}

void Socket::serialized(std::function<void()> work) {
    work_.push_back(std::move(work));
    deliver();
}

// One callback at a time: what happens inside a callback waits until it returns, unless the
// callback runs a host handler through lettingCallbacksNest().
void Socket::deliver() {
    if (delivering_) {
        // No deeper: what comes while a nested callback runs waits for it.
        if (!nestable_ || deliveringNested_) return;
        deliveringNested_ = true;
        while (deliverOne(true)) {
        }
        deliveringNested_ = false;
        return;
    }
    delivering_ = true;
    while (deliverOne(false)) {
    }
    delivering_ = false;
}

void Socket::lettingCallbacksNest(const std::function<void()>& handler) {
    struct Restore {
        bool& flag;
        bool was;
        ~Restore() { flag = was; }
    } restore{nestable_, std::exchange(nestable_, delivering_ && !deliveringNested_)};
    handler();
}

// Bytes first, then what the connection did after them, then the controls' own work; nested,
// only the first two.
bool Socket::deliverOne(bool nested) {
    if (socket_ && socket_->bytesAvailable() > 0 && onDataArrival) {
        const std::uint64_t before = receivedTotal_;
        onDataArrival();
        // A callback that takes nothing would be called for ever.
        if (receivedTotal_ != before) return true;
    }
    if (errorPending_) {
        const PendingError e = *std::exchange(errorPending_, std::nullopt);
        if (onError) onError(e.number, e.description);
        return true;
    }
    if (closePending_) {
        closePending_ = false;
        if (onClosedByPeer) onClosedByPeer();
        return true;
    }
    if (nested) return false;
    if (readyToSendPending_) {
        readyToSendPending_ = false;
        if (onReadyToSend) onReadyToSend();
        return true;
    }
    if (!work_.empty()) {
        const auto work = std::move(work_.front());
        work_.erase(work_.begin());
        work();
        return true;
    }
    return false;
}

void Socket::listen(const std::u16string& address, std::int32_t port) {
    checkPort(port);
    close();
    QHostAddress bind(QHostAddress::Any);
    if (!address.empty() && !bind.setAddress(toQt(address))) {
        throw socketError(10049, QStringLiteral("The address is not valid: ") + toQt(address));
    }
    server_ = new QTcpServer(&owner_);
    QObject::connect(server_, &QTcpServer::newConnection, &owner_, [this, server = server_] {
        if (server != server_ || !onConnectionRequest) return;
        serialized([this, server] {
            if (server == server_) onConnectionRequest();
        });
    });
    if (!server_->listen(bind, static_cast<quint16>(port))) {
        const auto error = socketError(errorNumber(server_->serverError()), server_->errorString());
        closeServer();
        throw error;
    }
}

std::int32_t Socket::localPort() const {
    if (server_) return server_->serverPort();
    return socket_ ? socket_->localPort() : 0;
}

bool Socket::accept(const std::function<bool(const std::u16string&)>& acceptsPeer) {
    if (!server_ || !server_->hasPendingConnections())
        throw socketError(kInvalidOperation, QStringLiteral("No connection is pending"));
    QTcpSocket* accepted = nullptr;
    while (QTcpSocket* pending = server_->nextPendingConnection()) {
        // One connection per listening: later ones, and peers the host does not take, are
        // turned away.
        if (!accepted && (!acceptsPeer || acceptsPeer(shownAddress(pending->peerAddress())))) {
            accepted = pending;
            continue;
        }
        pending->abort();
        pending->deleteLater();
    }
    if (!accepted) return false;  // listening goes on
    closeServer();
    if (socket_) release(std::exchange(socket_, nullptr));
    tls_.reset();
    clearPending();
    adopt(accepted);
    return true;
}

std::u16string Socket::peerAddress() const {
    return socket_ ? shownAddress(socket_->peerAddress()) : std::u16string();
}

void Socket::connectTo(const std::u16string& host, std::int32_t port) {
    if (server_ || (socket_ && !failed_)) {
        throw socketError(kInvalidOperation, QStringLiteral("Invalid operation at current state"));
    }
    checkPort(port);
    close();
    auto* socket = new QTcpSocket(&owner_);
    adopt(socket);
    socket->connectToHost(toQt(host), static_cast<quint16>(port));
}

void Socket::adopt(QTcpSocket* socket) {
    socket->setParent(&owner_);
    socket_ = socket;
    failed_ = false;
    peerClosed_ = false;
    // Every message waits for an answer: none may sit in the system waiting for more.
    const auto noDelay = [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); };
    if (socket->state() == QAbstractSocket::ConnectedState) noDelay();
    QObject::connect(socket, &QAbstractSocket::connected, socket, noDelay);
    socket->setReadBufferSize(kReadAheadBytes);
    // channelReadyRead, unlike readyRead, is also emitted while a slot of readyRead still runs:
    // a handler that runs the event loop from inside a delivery hears of what arrives then.
    QObject::connect(socket, &QIODevice::channelReadyRead, socket, [this, socket] {
        if (socket == socket_) deliver();
    });
    QObject::connect(socket, &QIODevice::bytesWritten, socket, [this, socket] {
        if (socket != socket_ || socket->bytesToWrite() > 0) return;
        readyToSendPending_ = true;
        deliver();
    });
    QObject::connect(
        socket, &QAbstractSocket::errorOccurred, socket,
        [this, socket](QAbstractSocket::SocketError error) {
            if (socket != socket_) return;
            if (error == QAbstractSocket::RemoteHostClosedError) {
                peerClosed_ = true;
                closePending_ = true;
            } else {
                failed_ = true;
                errorPending_ = PendingError{errorNumber(error), fromQt(socket->errorString())};
            }
            deliver();
        });
}

void Socket::requireConnected() const {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
        throw socketError(kWrongState,
                          QStringLiteral("Wrong protocol or connection state for the requested "
                                         "transaction or request"));
    }
}

int Socket::descriptor() const {
    return static_cast<int>(socket_->socketDescriptor());
}

// Messages go straight to the system while nothing waits in the socket's own buffer: every
// message is answered before the next, so the turn of the event loop that a buffered write costs
// (and the write notifier it arms) would be paid on every round trip. What the system does not
// take at once, or a failure, goes the buffered way, which keeps the order and reports the error.
void Socket::send(std::span<const std::uint8_t> bytes) {
    if (tls_) return sendEncrypted(bytes);
    sendPlain(bytes);
}

void Socket::sendPlain(std::span<const std::uint8_t> bytes) {
    requireConnected();
    std::size_t done = 0;
    if (socket_->bytesToWrite() == 0) {
        const ssize_t n =
            ::send(descriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) done = static_cast<std::size_t>(n);
    }
    if (done < bytes.size()) {
        socket_->write(reinterpret_cast<const char*>(bytes.data() + done),
                       static_cast<qint64>(bytes.size() - done));
    }
}

void Socket::send(std::span<const iovec> pieces) {
    if (tls_) {
        // One write to the channel fills whole records: a record for each piece would spend
        // more on the records than on the bytes of a small chunk.
        gathered_.clear();
        for (const iovec& piece : pieces) {
            const auto* from = static_cast<const std::uint8_t*>(piece.iov_base);
            gathered_.insert(gathered_.end(), from, from + piece.iov_len);
        }
        return sendEncrypted(gathered_);
    }
    requireConnected();
    std::vector<iovec> left(pieces.begin(), pieces.end());
    std::size_t at = 0;
    if (socket_->bytesToWrite() == 0) {
        while (at < left.size()) {
            msghdr message{};
            message.msg_iov = left.data() + at;
            message.msg_iovlen = left.size() - at;
            const ssize_t n = ::sendmsg(descriptor(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) break;  // full for now, or a failure: the buffered way below
            for (auto done = static_cast<std::size_t>(n); done > 0;) {
                const std::size_t step = std::min(done, left[at].iov_len);
                left[at].iov_base = static_cast<char*>(left[at].iov_base) + step;
                left[at].iov_len -= step;
                done -= step;
                if (left[at].iov_len == 0) ++at;
            }
            while (at < left.size() && left[at].iov_len == 0) ++at;
        }
    }
    for (; at < left.size(); ++at) {
        if (left[at].iov_len == 0) continue;
        socket_->write(static_cast<const char*>(left[at].iov_base),
                       static_cast<qint64>(left[at].iov_len));
    }
}

std::size_t Socket::sendFile(std::span<const std::uint8_t> head, int file, std::uint64_t offset,
                             std::size_t count) {
    if (tls_) {
        // TLS needs the file's bytes in this process: read, then encrypted with their head.
        gathered_.assign(head.begin(), head.end());
        gathered_.resize(head.size() + count);
        std::size_t got = 0;
        if (const int error = platform::files::readUpToAt(
                file, offset, gathered_.data() + head.size(), count, got))
            throw platform::Error::fromErrno(error);
        gathered_.resize(head.size() + got);
        sendEncrypted(gathered_);
        return got;
    }
    requireConnected();
    std::size_t headDone = 0;
    std::size_t fileDone = 0;
    if (socket_->bytesToWrite() == 0) {
        // The head waits for the file bytes, so that both leave as one segment; the file bytes
        // go from the file system to the connection without a copy through this process.
        const int more = count > 0 ? MSG_MORE : 0;
        const ssize_t h =
            ::send(descriptor(), head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT | more);
        if (h > 0) headDone = static_cast<std::size_t>(h);
        if (headDone == head.size() && count > 0) {
            const SigpipeHeld held;  // sendfile takes no MSG_NOSIGNAL
            while (fileDone < count) {
                auto at = static_cast<off_t>(offset + fileDone);
                const ssize_t n = ::sendfile(descriptor(), file, &at, count - fileDone);
                if (n <= 0) break;  // full for now, the end of the file, or a failure: below
                fileDone += static_cast<std::size_t>(n);
            }
        }
    }
    if (headDone < head.size()) {
        socket_->write(reinterpret_cast<const char*>(head.data() + headDone),
                       static_cast<qint64>(head.size() - headDone));
    }
    if (fileDone < count) {
        spill_.resize(count - fileDone);
        std::size_t got = 0;
        if (const int error = platform::files::readUpToAt(file, offset + fileDone, spill_.data(),
                                                          spill_.size(), got))
            throw platform::Error::fromErrno(error);
        socket_->write(reinterpret_cast<const char*>(spill_.data()), static_cast<qint64>(got));
        fileDone += got;
    }
    return fileDone;
}

std::size_t Socket::receive(ByteQueue& into) {
    if (!socket_) return 0;
    const qint64 waiting = socket_->bytesAvailable();
    if (waiting <= 0) return 0;
    if (tls_) {
        wire_.clear();
        std::uint8_t* free = wire_.prepare(static_cast<std::size_t>(waiting));
        const qint64 got = socket_->read(reinterpret_cast<char*>(free), waiting);
        if (got <= 0) return 0;
        wire_.commit(static_cast<std::size_t>(got));
        receivedTotal_ += static_cast<std::uint64_t>(got);
        const std::size_t before = into.size();
        decrypt(wire_.bytes(), into);
        return into.size() - before;
    }
    std::uint8_t* free = into.prepare(static_cast<std::size_t>(waiting));
    const qint64 got = socket_->read(reinterpret_cast<char*>(free), waiting);
    if (got <= 0) return 0;
    into.commit(static_cast<std::size_t>(got));
    receivedTotal_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

void Socket::secure(std::unique_ptr<TlsChannel> channel, std::span<const std::uint8_t> arrived,
                    ByteQueue& plain) {
    requireConnected();
    tls_ = std::move(channel);
    flushTls();
    if (!arrived.empty()) decrypt(arrived, plain);
}

void Socket::decrypt(std::span<const std::uint8_t> wire, ByteQueue& plain) {
    try {
        tls_->fromPeer(wire, plain);
    } catch (const TlsError& e) {
        // The alert that tells the peer why goes before the connection is dropped.
        try {
            flushTls();
        } catch (const platform::Error&) {
        }
        throw platform::Error(tls_->keyRefused() ? kPeerRefused : kEncryptionFailed,
                              platform::text::fromUtf8(e.what()), std::u16string(kSource));
    }
    flushTls();
}

void Socket::sendEncrypted(std::span<const std::uint8_t> bytes) {
    requireConnected();
    if (!tls_->canSend())
        throw socketError(kWrongState, QStringLiteral("The TLS handshake is not done yet"));
    try {
        tls_->send(bytes);
    } catch (const TlsError& e) {
        throw platform::Error(kEncryptionFailed, platform::text::fromUtf8(e.what()),
                              std::u16string(kSource));
    }
    flushTls();
}

void Socket::flushTls() {
    const auto out = tls_->toPeer();
    if (out.empty()) return;
    sendPlain(out);
    tls_->sentToPeer();
}

bool Socket::hasPendingBytes() const {
    if (!socket_) return false;
    if (socket_->bytesAvailable() > 0) return true;
    // Bytes the system holds that the event loop has not yet read for the socket.
    int waiting = 0;
    const int fd = descriptor();
    return fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool Socket::readyToSend() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState &&
           socket_->bytesToWrite() == 0;
}

std::int16_t Socket::state() const {
    if (server_) return server_->hasPendingConnections() ? kConnectionPending : kListening;
    if (failed_) return kError;
    if (!socket_) return kClosed;
    if (peerClosed_) return kClosing;
    switch (socket_->state()) {
        case QAbstractSocket::HostLookupState:
            return kResolvingHost;
        case QAbstractSocket::ConnectingState:
            return kConnecting;
        case QAbstractSocket::ConnectedState:
            return kConnected;
        case QAbstractSocket::BoundState:
            return kOpen;
        case QAbstractSocket::ListeningState:
            return kListening;
        case QAbstractSocket::ClosingState:
            return kClosing;
        default:
            return kClosed;
    }
}

}  // namespace skiffline
