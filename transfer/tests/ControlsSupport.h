#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/Loopback.h"
#include "platform/text/Unicode.h"
#include "transfer/tests/TestSupport.h"

namespace skiffline::testing {

// '$' stands for the separator byte 0xA7.
inline QByteArray wire(std::string_view text) {
    QByteArray out;
    for (const char c : text) out.append(c == '$' ? '\xA7' : c);
    return out;
}
inline QByteArray wire(std::string_view head, const Bytes& body) {
    QByteArray out = wire(head);
    out.append(reinterpret_cast<const char*>(body.data()), static_cast<qsizetype>(body.size()));
    return out;
}

// What a control raised, one line per event.
struct EventLog {
    std::vector<std::string> entries;

    template <class Control>
    void attach(Control& control) {
        control.Connected.connect([this] { entries.push_back("Connected"); });
        control.FileComplete.connect([this] { entries.push_back("FileComplete"); });
        control.Canceled.connect([this] { entries.push_back("Canceled"); });
        control.SockError.connect([this](std::u16string& stats) {
            entries.push_back("SockError " + platform::text::toUtf8(stats));
        });
        control.Transfered.connect([this](std::int32_t& percent, std::u16string& bytes) {
            entries.push_back("Transfered " + std::to_string(percent) + " " +
                              platform::text::toUtf8(bytes));
        });
    }
    bool has(const std::string& entry) const { return count(entry) > 0; }
    std::size_t count(const std::string& entry) const {
        return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
    }
    bool hasPrefix(const std::string& prefix) const {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
};

// A hand-driven peer that speaks raw bytes, for checking exactly what a control sends.
class RawPeer {
public:
    // Connects to a listening control, from the address `from` when one is given.
    explicit RawPeer(quint16 port, const QHostAddress& from = {})
        : socket_(std::make_unique<QTcpSocket>()) {
        if (!from.isNull()) socket_->bind(from);
        socket_->connectToHost(QStringLiteral("127.0.0.1"), port);
        hook();
    }
    // Listens for a connecting control; accept() takes it.
    RawPeer() : server_(std::make_unique<QTcpServer>()) {
        server_->listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return server_->serverPort(); }
    bool accept() {
        if (!waitFor([&] { return server_->hasPendingConnections(); })) return false;
        socket_.reset(server_->nextPendingConnection());
        socket_->setParent(nullptr);
        hook();
        return true;
    }
    void send(const QByteArray& bytes) {
        socket_->write(bytes);
        socket_->flush();
    }
    // The next n bytes the control sent, or what came within the time if fewer.
    QByteArray take(qsizetype n, int ms = 10000) {
        waitFor([&] { return received_.size() >= n; }, ms);
        const QByteArray out = received_.left(n);
        received_.remove(0, out.size());
        return out;
    }
    // Whether nothing more arrives for a while.
    bool quietFor(int ms) {
        QTest::qWait(ms);
        return received_.isEmpty();
    }
    bool closedByControl(int ms = 10000) {
        return waitFor([&] { return socket_->state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    void close() { socket_->close(); }

private:
    void hook() {
        QObject::connect(socket_.get(), &QIODevice::readyRead,
                         [this] { received_.append(socket_->readAll()); });
    }

    std::unique_ptr<QTcpServer> server_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray received_;
};

// A loopback port that refuses connections.
using platform::testing::RefusingPort;

}  // namespace skiffline::testing
