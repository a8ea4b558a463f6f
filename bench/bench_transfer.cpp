// One file over loopback through FileOUT and FileIN, beside two loops that do nothing but the
// base protocol's stop-and-wait exchange: a message of PacketSize bytes, then a four-byte reply.
// The raw loop uses blocking sockets in two threads; the Qt loop uses QTcpSocket on two event
// loops, as the controls do. The summary gives payload MB/s and the controls' ratios to both
// loops.
//
// Then the same file through a link that delays each direction (0, 1, 10 and 50 ms, a loopback
// proxy with 4 MiB in flight at most: bench/DelayedLink.h), the controls beside a plain TCP
// stream of the same bytes over the same link, in the same run.
//
// SKIFFLINE_BENCH_BYTES sets the loopback payload (default 1 GiB), SKIFFLINE_BENCH_LINK_BYTES
// the delayed link's (default 256 MiB); files go to $TMPDIR (default /dev/shm when it exists, so
// that the disk does not enter the figures).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "bench/DelayedLink.h"
#include "transfer/FileIN.h"
#include "transfer/FileOUT.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPacketSizes[] = {1028, 8192, 32767};

constexpr int kLinkDelaysMs[] = {0, 1, 10, 50};
constexpr int kLinkPacketSize = 32767;
constexpr std::size_t kLinkCapacity = 4u << 20;

std::uint64_t bytesFromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : otherwise;
}
std::uint64_t payloadBytes() {
    return bytesFromEnvironment("SKIFFLINE_BENCH_BYTES", 1ULL << 30);
}
std::uint64_t linkPayloadBytes() {
    return bytesFromEnvironment("SKIFFLINE_BENCH_LINK_BYTES", 256ULL << 20);
}

fs::path scratchFolder() {
    if (const char* t = std::getenv("TMPDIR")) return t;
    return fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// Payload MB/s by loop and packet size, for the summary.
std::map<std::string, std::map<int, double>> figures;

void record(benchmark::State& state, const std::string& loop, int packetSize, std::uint64_t bytes,
            double seconds) {
    const double mbps = static_cast<double>(bytes) / seconds / 1e6;
    state.counters["MB/s"] = mbps;
    figures[loop][packetSize] = mbps;
}

// Round trips for a payload: as many messages as the controls send.
std::uint64_t messagesFor(std::uint64_t bytes, int packetSize) {
    const std::uint64_t chunk = static_cast<std::uint64_t>(packetSize - 4);
    return bytes == 0 ? 1 : (bytes + chunk - 1) / chunk;
}

// --- raw sockets ------------------------------------------------------------------------------

void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool readAll(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// A socket listening on 127.0.0.1 and a port of the system's choosing, which goes into a.
int listenOnLoopback(sockaddr_in& a) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(server, 1);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
    return server;
}

void BM_RawLoop(benchmark::State& state) {
    const int packetSize = static_cast<int>(state.range(0));
    const std::uint64_t bytes = payloadBytes();
    const std::uint64_t messages = messagesFor(bytes, packetSize);
    for (auto _ : state) {
        sockaddr_in a{};
        const int server = listenOnLoopback(a);
        std::thread receiver([&] {
            const int fd = ::accept(server, nullptr, nullptr);
            noDelay(fd);
            std::vector<char> message(static_cast<std::size_t>(packetSize));
            for (std::uint64_t i = 0; i < messages; ++i) {
                if (!readAll(fd, message.data(), message.size()) || !writeAll(fd, "999\xA7", 4))
                    break;
            }
            ::close(fd);
        });
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        noDelay(fd);
        std::vector<char> message(static_cast<std::size_t>(packetSize), 'x');
        char reply[4];
        const auto start = Clock::now();
        for (std::uint64_t i = 0; i < messages; ++i) {
            if (!writeAll(fd, message.data(), message.size()) || !readAll(fd, reply, 4)) break;
        }
        const std::chrono::duration<double> took = Clock::now() - start;
        receiver.join();
        ::close(fd);
        ::close(server);
        state.SetIterationTime(took.count());
        record(state, "raw", packetSize, bytes, took.count());
    }
}

// --- QTcpSocket on two event loops ------------------------------------------------------------

void BM_QtLoop(benchmark::State& state) {
    const int packetSize = static_cast<int>(state.range(0));
    const std::uint64_t bytes = payloadBytes();
    const std::uint64_t messages = messagesFor(bytes, packetSize);
    for (auto _ : state) {
        std::promise<quint16> port;
        QThread* receiver = QThread::create([&] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            port.set_value(server.serverPort());
            QEventLoop loop;
            QTcpSocket* socket = nullptr;
            std::uint64_t seen = 0;
            QObject::connect(&server, &QTcpServer::newConnection, [&] {
                socket = server.nextPendingConnection();
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(socket, &QIODevice::readyRead, [&] {
                    while (socket->bytesAvailable() >= packetSize) {
                        socket->read(packetSize);
                        socket->write("999\xA7", 4);
                        if (++seen == messages) loop.quit();
                    }
                });
            });
            loop.exec();
            if (socket) socket->waitForBytesWritten(1000);
        });
        receiver->start();
        QTcpSocket socket;
        QEventLoop loop;
        const QByteArray message(packetSize, 'x');
        std::uint64_t answered = 0;
        QObject::connect(&socket, &QAbstractSocket::connected, [&] {
            socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket.write(message);
        });
        QObject::connect(&socket, &QIODevice::readyRead, [&] {
            while (socket.bytesAvailable() >= 4) {
                socket.read(4);
                if (++answered == messages) return loop.quit();
                socket.write(message);
            }
        });
        const quint16 p = port.get_future().get();
        const auto start = Clock::now();
        socket.connectToHost(QHostAddress::LocalHost, p);
        loop.exec();
        const std::chrono::duration<double> took = Clock::now() - start;
        receiver->wait();
        delete receiver;
        state.SetIterationTime(took.count());
        record(state, "qt", packetSize, bytes, took.count());
    }
}

// --- the controls -----------------------------------------------------------------------------

void writeRandomFile(const fs::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(8192);
    std::uint64_t x = 1;
    for (std::uint64_t left = size; left > 0;) {
        for (auto& w : block) w = (x = x * 6364136223846793005ULL + 1442695040888963407ULL) >> 11;
        const std::uint64_t n = std::min<std::uint64_t>(left, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// One transfer through the controls; the sender connects to the port route() gives for the
// receiver's. Returns the seconds from Connect to the sender's end (the receiver's word that the
// file is stored), or a negative count when the transfer did not complete.
double transferThroughControls(const fs::path& folder, const fs::path& source, std::uint64_t bytes,
                               int packetSize, const std::function<int(int)>& route) {
    // Freeing the previous run's copy is no part of this one.
    fs::remove(folder / "in" / "payload.bin");
    std::promise<std::int32_t> port;
    QThread* receiver = QThread::create([&] {
        skiffline::FileIN in;
        QEventLoop loop;
        in.FileComplete.connect([&] { loop.quit(); });
        in.Canceled.connect([&] { loop.quit(); });
        in.SockError.connect([&](std::u16string&) { loop.quit(); });
        const std::string f = (folder / "in").string();
        in.setLocalFolder(std::u16string(f.begin(), f.end()));
        in.setLocalIP(u"127.0.0.1");
        in.Listen();
        port.set_value(in.LocalPort());
        loop.exec();
    });
    receiver->start();
    skiffline::FileOUT out;
    QEventLoop loop;
    bool done = false;
    out.FileComplete.connect([&] {
        done = true;
        loop.quit();
    });
    out.Canceled.connect([&] { loop.quit(); });
    out.SockError.connect([&](std::u16string&) { loop.quit(); });
    const std::string s = source.string();
    out.setLocalFile(std::u16string(s.begin(), s.end()));
    out.setRemoteFile(u"payload.bin");
    out.setRemoteIP(u"127.0.0.1");
    out.setPacketSize(static_cast<std::int16_t>(packetSize));
    out.setRemotePort(route(port.get_future().get()));
    const auto start = Clock::now();
    out.Connect();
    loop.exec();
    receiver->wait();
    const std::chrono::duration<double> took = Clock::now() - start;
    delete receiver;
    out.Disconnect();
    if (!done || fs::file_size(folder / "in" / "payload.bin") != bytes) return -1;
    return took.count();
}

// The scratch folder and payload of one benchmark, removed at the end.
struct Payload {
    fs::path folder, source;
    explicit Payload(std::uint64_t bytes) {
        folder = scratchFolder() / ("skiffline-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder / "in");
        source = folder / "payload.bin";
        if (!fs::exists(source) || fs::file_size(source) != bytes) writeRandomFile(source, bytes);
    }
    ~Payload() { fs::remove_all(folder); }
};

void BM_Controls(benchmark::State& state) {
    const int packetSize = static_cast<int>(state.range(0));
    const std::uint64_t bytes = payloadBytes();
    const Payload payload(bytes);
    for (auto _ : state) {
        const double seconds = transferThroughControls(payload.folder, payload.source, bytes,
                                                       packetSize, [](int port) { return port; });
        if (seconds < 0) {
            state.SkipWithError("the transfer did not complete");
            break;
        }
        state.SetIterationTime(seconds);
        record(state, "controls", packetSize, bytes, seconds);
    }
}

// --- through the delayed link -------------------------------------------------------------------

std::map<std::string, std::map<int, double>> linkFigures;

void recordLink(benchmark::State& state, const std::string& what, int delayMs, std::uint64_t bytes,
                double seconds) {
    const double mbps = static_cast<double>(bytes) / seconds / 1e6;
    state.counters["MB/s"] = mbps;
    linkFigures[what][delayMs] = mbps;
}

// What a user would run instead: the file's bytes down one TCP connection into a file at the
// other end, as with a pair of netcat commands.
void BM_LinkStream(benchmark::State& state) {
    const int delayMs = static_cast<int>(state.range(0));
    const std::uint64_t bytes = linkPayloadBytes();
    const Payload payload(bytes);
    for (auto _ : state) {
        const fs::path copy = payload.folder / "in" / "payload.bin";
        fs::remove(copy);
        sockaddr_in a{};
        const int server = listenOnLoopback(a);
        std::thread receiver([&] {
            const int fd = ::accept(server, nullptr, nullptr);
            const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            std::vector<char> buffer(128 * 1024);
            for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
                if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
            }
            ::close(out);
            ::close(fd);
        });
        std::chrono::duration<double> took{};
        {
            bench::DelayedLink link(ntohs(a.sin_port), std::chrono::milliseconds(delayMs),
                                    kLinkCapacity);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to = a;
            to.sin_port = htons(static_cast<std::uint16_t>(link.port()));
            const int in = ::open(payload.source.c_str(), O_RDONLY | O_CLOEXEC);
            std::vector<char> block(128 * 1024);
            const auto start = Clock::now();
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
            for (ssize_t n; (n = ::read(in, block.data(), block.size())) > 0;) {
                if (!writeAll(fd, block.data(), static_cast<std::size_t>(n))) break;
            }
            ::shutdown(fd, SHUT_WR);
            receiver.join();
            took = Clock::now() - start;
            ::close(in);
            ::close(fd);
        }
        ::close(server);
        if (!fs::exists(copy) || fs::file_size(copy) != bytes) {
            state.SkipWithError("the stream did not arrive whole");
            break;
        }
        state.SetIterationTime(took.count());
        recordLink(state, "stream", delayMs, bytes, took.count());
    }
}

void BM_LinkControls(benchmark::State& state) {
    const int delayMs = static_cast<int>(state.range(0));
    const std::uint64_t bytes = linkPayloadBytes();
    const Payload payload(bytes);
    for (auto _ : state) {
        std::unique_ptr<bench::DelayedLink> link;
        const double seconds = transferThroughControls(
            payload.folder, payload.source, bytes, kLinkPacketSize, [&](int port) {
                link = std::make_unique<bench::DelayedLink>(
                    port, std::chrono::milliseconds(delayMs), kLinkCapacity);
                return link->port();
            });
        if (seconds < 0) {
            state.SkipWithError("the transfer did not complete");
            break;
        }
        state.SetIterationTime(seconds);
        recordLink(state, "controls", delayMs, bytes, seconds);
    }
}

void delays(benchmark::internal::Benchmark* b) {
    for (const int d : kLinkDelaysMs) b->Arg(d);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void packetSizes(benchmark::internal::Benchmark* b) {
    for (const int p : kPacketSizes) b->Arg(p);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RawLoop)->Apply(packetSizes);
BENCHMARK(BM_QtLoop)->Apply(packetSizes);
BENCHMARK(BM_Controls)->Apply(packetSizes);
BENCHMARK(BM_LinkStream)->Apply(delays);
BENCHMARK(BM_LinkControls)->Apply(delays);

void printSummary() {
    std::printf("\npayload %.0f MiB; MB/s and ratios\n",
                static_cast<double>(payloadBytes()) / (1 << 20));
    std::printf("%-10s %10s %10s %10s %12s %12s\n", "packet", "raw", "qt", "controls",
                "controls/qt", "controls/raw");
    for (const int p : kPacketSizes) {
        const double raw = figures["raw"][p], qt = figures["qt"][p], c = figures["controls"][p];
        std::printf("%-10d %10.1f %10.1f %10.1f %12.2f %12.2f\n", p, raw, qt, c,
                    qt > 0 ? c / qt : 0, raw > 0 ? c / raw : 0);
    }
    std::printf("\ndelayed link, each way; payload %.0f MiB, PacketSize %d; MB/s and ratio\n",
                static_cast<double>(linkPayloadBytes()) / (1 << 20), kLinkPacketSize);
    std::printf("%-10s %10s %10s %16s\n", "delay", "stream", "controls", "controls/stream");
    for (const int d : kLinkDelaysMs) {
        const double stream = linkFigures["stream"][d], c = linkFigures["controls"][d];
        std::printf("%-10s %10.1f %10.1f %16.2f\n", (std::to_string(d) + " ms").c_str(), stream, c,
                    stream > 0 ? c / stream : 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
