#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/testing/RandomFile.h"
#include "transfer/tests/TestSupport.h"

// Transfers between the skiffline commands, directly or through the splitting test peer.
namespace skiffline::testing {

enum class Route { Direct, Relay, OlderSender };

inline QByteArray sha256(const std::filesystem::path& path) {
    QFile f(QString::fromStdString(path.string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// A random file made quickly, without holding it in memory.
using platform::testing::writeRandomFile;

class Program {
public:
    Program(const QString& path, const QStringList& arguments) {
        process_.setProgram(path);
        process_.setArguments(arguments);
        process_.start();
        process_.waitForStarted(10000);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // The port from the program's first line, "listening on PORT"; 0 if it never came.
    int listeningPort() {
        if (!process_.waitForReadyRead(10000) && !process_.canReadLine()) return 0;
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        const QByteArray line = process_.readLine().trimmed();
        firstLine_ = line.toStdString();
        return line.startsWith("listening on ") ? line.mid(13).split(' ').front().toInt() : 0;
    }
    // The exit status, or -1 when the program did not end in time.
    int wait(int ms) {
        if (!process_.waitForFinished(ms)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    std::string errors() { return process_.readAllStandardError().toStdString(); }
    std::string output() { return process_.readAllStandardOutput().toStdString(); }
    qint64 pid() const { return process_.processId(); }
    const std::string& firstLine() const { return firstLine_; }

private:
    QProcess process_;
    std::string firstLine_;
};

struct Outcome {
    int receiveStatus = -1;
    int sendStatus = -1;
    std::string diagnostics;
};

// Sends source to a fresh receive folder; the file arrives as <folder>/<name>.
inline Outcome transfer(Route route, const std::filesystem::path& source,
                        const std::filesystem::path& folder, int packetSize, int timeoutMs,
                        unsigned seed = 1) {
    Outcome o;
    Program receiver(SKIFFLINE_COMMAND, {"receive", "--port", "0", "--bind", "127.0.0.1", "--dir",
                                         QString::fromStdString(folder.string())});
    const int port = receiver.listeningPort();
    if (port == 0) {
        o.diagnostics = "receiver did not listen: " + receiver.firstLine() + receiver.errors();
        return o;
    }
    const QString name = QString::fromStdString(source.filename().string());
    const QString file = QString::fromStdString(source.string());
    const QString size = QString::number(packetSize);
    if (route == Route::OlderSender) {
        Program sender(SPLIT_PEER,
                       {"send", QString::number(port), file, name, size, QString::number(seed)});
        o.sendStatus = sender.wait(timeoutMs);
        o.receiveStatus = receiver.wait(timeoutMs);
        o.diagnostics = receiver.errors();
        return o;
    }
    std::unique_ptr<Program> relay;
    int target = port;
    if (route == Route::Relay) {
        relay = std::make_unique<Program>(
            SPLIT_PEER, QStringList{"relay", QString::number(port), QString::number(seed)});
        target = relay->listeningPort();
    }
    Program sender(SKIFFLINE_COMMAND,
                   {"send", "--packet-size", size, "127.0.0.1", QString::number(target), file});
    o.sendStatus = sender.wait(timeoutMs);
    o.receiveStatus = receiver.wait(timeoutMs);
    o.diagnostics = sender.errors() + receiver.errors();
    return o;
}

}  // namespace skiffline::testing
