#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/testing/Loopback.h"
#include "transfer/tests/TestSupport.h"

// A relay between a sender and a receiver for the fault tests. It reads the transfer as it
// passes (the announced size and chunk length tell where every chunk ends; the receiver's
// acknowledgements tell which arrived), and it can hold the sender's bytes at a chosen point,
// cut the connection there, and pass a close or a reset of one side on to the other.
namespace skiffline::testing {

class Relay {
public:
    explicit Relay(quint16 receiverPort) : receiverPort_(receiverPort) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); });
    }

    quint16 port() const { return server_.serverPort(); }

    // Forwards nothing of the sender's past this many bytes until release().
    void holdAt(std::uint64_t offset) {
        holdAt_ = offset;
        holdInChunk_.reset();
    }
    // The same, at extra bytes into the message of chunk k + 1 (k = 0: the first chunk), once the
    // announcement tells where that is.
    void holdInChunk(std::uint64_t k, std::uint64_t extra) {
        holdInChunk_ = {k, extra};
        holdAt_ = 0;
    }
    void release() {
        holdAt_ = std::numeric_limits<std::uint64_t>::max();
        holdInChunk_.reset();
        forward();
    }
    std::uint64_t holdPoint() const { return holdAt_; }
    // The offset just past the k-th chunk (counted from 1) in the sender's stream, once the
    // announcement has passed; 0 before.
    std::uint64_t endOfChunk(std::uint64_t k) const {
        if (!announced_) return 0;
        std::uint64_t offset = announcementLength_, done = 0;
        for (std::uint64_t i = 0; i < k; ++i) {
            const std::uint64_t n = std::min<std::uint64_t>(chunkLength_, size_ - done);
            offset += 4 + n;
            done += n;
        }
        return offset;
    }

    // Cuts both connections with a reset, as a failing network does.
    void resetBoth() {
        reset(sender_.get());
        reset(receiver_.get());
    }

    bool connected() const { return sender_ && receiver_; }
    bool senderGone() const { return senderGone_; }
    bool receiverGone() const { return receiverGone_; }
    std::uint64_t forwarded() const { return forwarded_; }
    std::uint64_t senderBytes() const { return fromSender_.size(); }
    std::uint64_t acknowledgements() const { return acks_; }
    // The file bytes of the chunks the receiver acknowledged.
    std::uint64_t acknowledgedBytes() const {
        return std::min<std::uint64_t>(acks_ * chunkLength_, size_);
    }
    // Chunks wholly forwarded to the receiver.
    std::uint64_t chunksForwarded() const {
        std::uint64_t k = 0;
        while (announced_ && endOfChunk(k + 1) <= forwarded_ && k < chunkCount()) ++k;
        return k;
    }
    std::uint64_t chunkCount() const {
        if (!announced_) return 0;
        return size_ == 0 ? 1 : (size_ + chunkLength_ - 1) / chunkLength_;
    }
    bool announced() const { return announced_; }

private:
    void accept() {
        if (sender_) return;
        sender_.reset(server_.nextPendingConnection());
        sender_->setParent(nullptr);
        receiver_ = std::make_unique<QTcpSocket>();
        receiver_->connectToHost(QHostAddress::LocalHost, receiverPort_);
        QObject::connect(sender_.get(), &QIODevice::readyRead, [this] {
            const QByteArray b = sender_->readAll();
            fromSender_.insert(fromSender_.end(), b.begin(), b.end());
            readAnnouncement();
            forward();
        });
        QObject::connect(receiver_.get(), &QAbstractSocket::connected, [this] { forward(); });
        QObject::connect(receiver_.get(), &QIODevice::readyRead, [this] {
            QByteArray b = receiver_->readAll();
            // The faults are placed by the messages, so the connection must stay plain: the
            // receiver's offer of TLS is taken out of its greeting, as a path can, and the
            // commands then go on in plain, as they do for a peer that cannot encrypt.
            if (!offerTaken_ && b.contains(" tls=1")) {
                b.replace(" tls=1", "");
                offerTaken_ = true;
            }
            // Count the acknowledgements: no other message to the sender holds "999§" (its fields
            // end at their only separator).
            toSender_ += b.toStdString();
            for (std::size_t at; (at = toSender_.find("999\xA7")) != std::string::npos;) {
                ++acks_;
                toSender_.erase(0, at + 4);
            }
            if (toSender_.size() > 3) toSender_.erase(0, toSender_.size() - 3);
            if (sender_ && sender_->state() == QAbstractSocket::ConnectedState) sender_->write(b);
        });
        passOnClose(sender_.get(), receiver_.get(), senderGone_);
        passOnClose(receiver_.get(), sender_.get(), receiverGone_);
    }

    // When one side goes, the other is told the same way: a reset as a reset, a close as a close.
    void passOnClose(QTcpSocket* from, QTcpSocket* to, bool& gone) {
        QObject::connect(from, &QAbstractSocket::errorOccurred, [this, to, &gone](auto error) {
            if (gone) return;
            gone = true;
            if (error == QAbstractSocket::RemoteHostClosedError) {
                if (to == receiver_.get()) forward();
                to->disconnectFromHost();
            } else {
                reset(to);
            }
        });
    }

    static void reset(QTcpSocket* s) {
        if (!s || s->state() == QAbstractSocket::UnconnectedState) return;
        platform::testing::resetOnClose(static_cast<int>(s->socketDescriptor()));
        s->abort();
    }

    // While the announcement is incomplete, all of it may pass.
    std::uint64_t announcementEnd() const { return fromSender_.size(); }

    void readAnnouncement() {
        if (announced_) return;
        // 010§name§size§Skiffline/1 chunk=C window=W§: the fourth separator ends it.
        int separators = 0;
        std::size_t fields[4] = {};
        for (std::size_t i = 0; i < fromSender_.size(); ++i) {
            if (static_cast<unsigned char>(fromSender_[i]) != 0xA7) continue;
            fields[separators++] = i;
            if (separators == 4) {
                const auto field = [&](int a) {
                    return std::string(
                        fromSender_.begin() + static_cast<std::ptrdiff_t>(fields[a] + 1),
                        fromSender_.begin() + static_cast<std::ptrdiff_t>(fields[a + 1]));
                };
                size_ = std::stoull(field(1));
                const std::string extension = field(2);
                chunkLength_ = std::stoull(extension.substr(extension.find("chunk=") + 6));
                announcementLength_ = i + 1;
                announced_ = true;
                return;
            }
        }
    }

    void forward() {
        if (!receiver_ || receiver_->state() != QAbstractSocket::ConnectedState) return;
        if (holdInChunk_ && announced_) {
            holdAt_ = endOfChunk(holdInChunk_->first) + holdInChunk_->second;
            holdInChunk_.reset();
        } else if (holdInChunk_) {
            holdAt_ = announcementEnd();
        }
        const std::uint64_t limit = std::min<std::uint64_t>(holdAt_, senderBytes());
        if (forwarded_ >= limit) return;
        const std::size_t from = static_cast<std::size_t>(forwarded_);
        const std::size_t n = static_cast<std::size_t>(limit - forwarded_);
        receiver_->write(fromSender_.data() + from, static_cast<qint64>(n));
        receiver_->flush();
        forwarded_ += n;
    }

    quint16 receiverPort_;
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> sender_, receiver_;
    std::string fromSender_;
    std::uint64_t forwarded_ = 0;
    std::uint64_t holdAt_ = std::numeric_limits<std::uint64_t>::max();
    std::optional<std::pair<std::uint64_t, std::uint64_t>> holdInChunk_;
    std::string toSender_;
    std::uint64_t acks_ = 0;
    bool announced_ = false;
    bool offerTaken_ = false;  // the receiver's tls=1, out of its greeting
    std::uint64_t announcementLength_ = 0, size_ = 0, chunkLength_ = 1;
    bool senderGone_ = false, receiverGone_ = false;
};

}  // namespace skiffline::testing
