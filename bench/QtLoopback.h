#pragma once

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <chrono>
#include <functional>
#include <future>

// A stream over loopback between two QTcpSockets on two event loops, as the controls hold them:
// the receiving end on a thread of its own, the sending end on the caller's.
namespace bench {

// Called once the connection stands (low delay set) with the side's socket and event loop: it
// connects the side's handlers, and one of them ends the side by quitting the loop.
using StreamSide = std::function<void(QTcpSocket&, QEventLoop&)>;

// Runs both sides and returns the seconds from the sender's connect to the end of its loop; the
// receiver's thread is then waited for, and what its socket still holds is written out.
inline double timeLoopbackStream(const StreamSide& receiving, const StreamSide& sending) {
    std::promise<quint16> port;
    QThread* receiver = QThread::create([&] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        QEventLoop loop;
        QTcpSocket* socket = nullptr;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            socket = server.nextPendingConnection();
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            receiving(*socket, loop);
        });
        loop.exec();
        if (socket) socket->waitForBytesWritten(1000);
    });
    receiver->start();

    QTcpSocket socket;
    QEventLoop loop;
    QObject::connect(&socket, &QAbstractSocket::connected, [&] {
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        sending(socket, loop);
    });
    const quint16 receiverPort = port.get_future().get();
    const auto start = std::chrono::steady_clock::now();
    socket.connectToHost(QHostAddress::LocalHost, receiverPort);
    loop.exec();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    receiver->wait();
    delete receiver;
    return took.count();
}

}  // namespace bench
