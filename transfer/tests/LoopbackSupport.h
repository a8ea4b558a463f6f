/*
 * Runs one file transfer between separate processes on the loopback address and reports how both
 * ended. The receiver starts first on a port the system picks; that port, or the relay's in front
 * of it, is then handed to the sender. Callers compare the files themselves by digest and print
 * the diagnostics when a check fails.
 */
#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/ChildProcess.h"
#include "platform/testing/RandomFile.h"
#include "transfer/tests/TestSupport.h"

// Transfers between the skiffline commands, directly or through the splitting test peer.
namespace skiffline::testing {

enum class Route { Direct, Relay, OlderSender };

// Empty when the file cannot be opened, so two unreadable files compare equal; check the exit
// statuses as well.
inline QByteArray sha256(const std::filesystem::path& path) {
    QFile f(QString::fromStdString(path.string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// A random file made quickly, without holding it in memory.
using platform::testing::writeRandomFile;

// The commands and the splitting peer as children of the test.
using platform::testing::ChildProcess;

// A status stays -1 if its process was never waited for, which keeps it apart from success, 0.
struct Outcome {
    int receiveStatus = -1;
    int sendStatus = -1;
    std::string diagnostics;
};

// Sends source to a fresh receive folder; the file arrives as <folder>/<name>.
inline Outcome transfer(Route route, const std::filesystem::path& source,
                        const std::filesystem::path& folder, int packetSize, int timeoutMs,
                        unsigned seed = 1) {
    const std::chrono::milliseconds timeout(timeoutMs);
    Outcome o;
    ChildProcess receiver(SKIFFLINE_COMMAND, {"receive", "--port", "0", "--bind", "127.0.0.1",
                                              "--dir", folder.string()});
    const int port = receiver.listeningPort();
    // Port 0 means no listening port was learned, so no sender is started.
    if (port == 0) {
        o.diagnostics = "receiver did not listen: " + receiver.out() + receiver.err();
        return o;
    }
    const std::string name = source.filename().string();
    const std::string file = source.string();
    const std::string size = std::to_string(packetSize);
    // Here the splitting peer is itself the sender, with the seed passed to it, and no relay is
    // used.
    if (route == Route::OlderSender) {
        ChildProcess sender(SPLIT_PEER,
                            {"send", std::to_string(port), file, name, size, std::to_string(seed)});
        o.sendStatus = sender.wait(timeout);
        o.receiveStatus = receiver.wait(timeout);
        o.diagnostics = receiver.err();
        return o;
    }
    // Declared outside the branch so that the relay outlives both waits below.
    std::unique_ptr<ChildProcess> relay;
    int target = port;
    if (route == Route::Relay) {
        relay = std::make_unique<ChildProcess>(
            SPLIT_PEER,
            std::vector<std::string>{"relay", std::to_string(port), std::to_string(seed)});
        target = relay->listeningPort();
    }
    ChildProcess sender(SKIFFLINE_COMMAND,
                        {"send", "--packet-size", size, "127.0.0.1", std::to_string(target), file});
    // Each wait gets the full timeout, so with 60000 ms the two may take up to 120 seconds.
    o.sendStatus = sender.wait(timeout);
    o.receiveStatus = receiver.wait(timeout);
    o.diagnostics = sender.err() + receiver.err();
    return o;
}

}  // namespace skiffline::testing
