// One file over loopback through FileOUT and FileIN, beside two loops that do nothing but the
// base protocol's stop-and-wait exchange: a message of PacketSize bytes, then a four-byte reply.
// The raw loop uses blocking sockets in two threads; the Qt loop uses QTcpSocket on two event
// loops, as the controls do. The summary gives payload MB/s and the controls' ratios to both
// loops, what checking the copy costs (the controls with and without the digests, beside the
// digest alone: one SHA-256 stream, which no verified transfer outruns), and what the encryption
// costs (the controls inside TLS, as they go by default, beside the same two in plain, both
// through one relay that for the plain ones takes the receiver's offer of TLS out). Over a link
// with a real delay, the command against a plain stream: bench/delayed-link.
//
// SKIFFLINE_BENCH_BYTES sets the payload (default 1 GiB); files go to $TMPDIR (default /dev/shm
// when it exists, so that the disk does not enter the figures).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/QtLoopback.h"
#include "platform/testing/Loopback.h"
#include "platform/testing/RandomFile.h"
#include "transfer/Digest.h"
#include "transfer/FileIN.h"
#include "transfer/FileOUT.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Four bytes of each packet are not payload (see messagesFor), so 1028 carries exactly 1024. 32767
// is the largest value that fits the 16-bit setPacketSize.
constexpr int kPacketSizes[] = {1028, 8192, 32767};

std::uint64_t bytesFromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : otherwise;
}
std::uint64_t payloadBytes() {
    return bytesFromEnvironment("SKIFFLINE_BENCH_BYTES", 1ULL << 30);
}

// TMPDIR is taken as it stands, without a check that it exists; Payload creates any missing
// folders on the way to its own.
fs::path scratchFolder() {
    if (const char* t = std::getenv("TMPDIR")) return t;
    return fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// Payload MB/s by loop and packet size, for the summary.
std::map<std::string, std::map<int, double>> figures;

// MB here is 10^6 bytes, while payloads are sized in MiB: 1 GiB in 2 s gives 1073741824 / 2 / 1e6
// = 536.9. A later run with the same loop and packet size replaces the earlier figure.
void record(benchmark::State& state, const std::string& loop, int packetSize, std::uint64_t bytes,
            double seconds) {
    const double mbps = static_cast<double>(bytes) / seconds / 1e6;
    state.counters["MB/s"] = mbps;
    figures[loop][packetSize] = mbps;
}

// Round trips for a payload: as many messages as the controls send.
std::uint64_t messagesFor(std::uint64_t bytes, int packetSize) {
    // Rounds up, so a partly filled last message counts. For 1 GiB at PacketSize 32767 the chunk
    // is 32763 bytes: 32773 full messages leave 25 bytes, which makes 32774. An empty payload
    // still takes one exchange. packetSize must be above 4, or the division is by zero.
    const std::uint64_t chunk = static_cast<std::uint64_t>(packetSize - 4);
    return bytes == 0 ? 1 : (bytes + chunk - 1) / chunk;
}

// --- raw sockets ------------------------------------------------------------------------------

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
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole benchmark process.
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void BM_RawLoop(benchmark::State& state) {
    const int packetSize = static_cast<int>(state.range(0));
    const std::uint64_t bytes = payloadBytes();
    const std::uint64_t messages = messagesFor(bytes, packetSize);
    for (auto _ : state) {
        const int server = platform::testing::listeningSocket();
        std::thread receiver([&] {
            const int fd = ::accept(server, nullptr, nullptr);
            platform::testing::noDelay(fd);
            std::vector<char> message(static_cast<std::size_t>(packetSize));
            for (std::uint64_t i = 0; i < messages; ++i) {
                if (!readAll(fd, message.data(), message.size()) || !writeAll(fd, "999\xA7", 4))
                    break;
            }
            ::close(fd);
        });
        const int fd = platform::testing::connectedSocket(platform::testing::portOf(server));
        platform::testing::noDelay(fd);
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
        const QByteArray message(packetSize, 'x');
        // Every message of PacketSize bytes answered with a four-byte reply.
        const auto answering = [&](QTcpSocket& socket, QEventLoop& loop) {
            QObject::connect(&socket, &QIODevice::readyRead, [&, seen = 0ULL]() mutable {
                while (socket.bytesAvailable() >= packetSize) {
                    socket.read(packetSize);
                    socket.write("999\xA7", 4);
                    if (++seen == messages) loop.quit();
                }
            });
        };
        // The next message only once the previous one is answered.
        const auto sending = [&](QTcpSocket& socket, QEventLoop& loop) {
            QObject::connect(&socket, &QIODevice::readyRead, [&, answered = 0ULL]() mutable {
                while (socket.bytesAvailable() >= 4) {
                    socket.read(4);
                    if (++answered == messages) return loop.quit();
                    socket.write(message);
                }
            });
            socket.write(message);
        };
        const double seconds = bench::timeLoopbackStream(answering, sending);
        state.SetIterationTime(seconds);
        record(state, "qt", packetSize, bytes, seconds);
    }
}

// --- the controls -----------------------------------------------------------------------------

// Between the two controls: passes every byte on as it comes, on a thread of its own; with
// plain it takes the receiver's offer of TLS out of its greeting, as a path can, and the two
// controls then go on in plain. Both figures of the encryption's cost pass through it.
class Relay {
public:
    Relay(int target, bool plain) : server_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(server_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(server_, 1) != 0 ||
            ::getsockname(server_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            std::abort();
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, target, plain] { run(target, plain); });
    }
    ~Relay() {
        thread_.join();
        ::close(server_);
    }
    int port() const { return port_; }

private:
    void run(int target, bool plain) {
        const int sender = ::accept(server_, nullptr, nullptr);
        const int receiver = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(target));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sender < 0 || ::connect(receiver, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            std::abort();
        platform::testing::noDelay(sender);
        platform::testing::noDelay(receiver);
        const int fds[2] = {sender, receiver};
        bool open[2] = {true, true};
        bool offerTaken = !plain;
        std::vector<char> buffer(1 << 20);
        while (open[0] || open[1]) {
            pollfd p[2] = {{fds[0], static_cast<short>(open[0] ? POLLIN : 0), 0},
                           {fds[1], static_cast<short>(open[1] ? POLLIN : 0), 0}};
            if (::poll(p, 2, 1000) < 0) break;
            for (int side = 0; side < 2; ++side) {
                if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(fds[side], buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    open[side] = false;
                    ::shutdown(fds[1 - side], SHUT_WR);
                    continue;
                }
                if (side == 1 && !offerTaken) {
                    constexpr std::string_view kOffer = " tls=1";
                    const std::string_view got(buffer.data(), static_cast<std::size_t>(n));
                    if (const auto at = got.find(kOffer); at != std::string_view::npos) {
                        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(at + kOffer.size()),
                                  buffer.begin() + n,
                                  buffer.begin() + static_cast<std::ptrdiff_t>(at));
                        n -= static_cast<ssize_t>(kOffer.size());
                        offerTaken = true;
                    }
                }
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t m = ::send(fds[1 - side], buffer.data() + sent,
                                             static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
                    if (m <= 0) break;
                    sent += m;
                }
            }
        }
        ::close(sender);
        ::close(receiver);
    }

    int server_;
    int port_ = 0;
    std::thread thread_;
};

// One transfer through the controls, with a relay between them when one is asked for (plain:
// one that keeps the connection plain). Returns the seconds from Connect to the sender's end
// (the receiver's word that the file is stored), or a negative count when the transfer did not
// complete.
double transferThroughControls(const fs::path& folder, const fs::path& source, std::uint64_t bytes,
                               int packetSize, bool verifying = true,
                               std::optional<bool> relayPlain = std::nullopt) {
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
        const std::string key = (folder / "receiver.key").string();
        in.setIdentityFile(std::u16string(key.begin(), key.end()));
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
    out.setVerifying(verifying);
    const std::string key = (folder / "sender.key").string();
    out.setIdentityFile(std::u16string(key.begin(), key.end()));
    const std::int32_t receiverPort = port.get_future().get();
    std::optional<Relay> relay;
    if (relayPlain) relay.emplace(receiverPort, *relayPlain);
    out.setRemotePort(relay ? relay->port() : receiverPort);
    const auto start = Clock::now();
    out.Connect();
    loop.exec();
    receiver->wait();
    const std::chrono::duration<double> took = Clock::now() - start;
    delete receiver;
    out.Disconnect();
    const bool encrypted = out.encrypted();
    relay.reset();
    if (relayPlain && encrypted == *relayPlain) return -1;  // not the road it was to measure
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
        if (!fs::exists(source) || fs::file_size(source) != bytes)
            platform::testing::writeRandomFile(source, bytes, 1);
    }
    ~Payload() { fs::remove_all(folder); }
};

void BM_Controls(benchmark::State& state) {
    const int packetSize = static_cast<int>(state.range(0));
    const std::uint64_t bytes = payloadBytes();
    const Payload payload(bytes);
    for (auto _ : state) {
        const double seconds =
            transferThroughControls(payload.folder, payload.source, bytes, packetSize);
        if (seconds < 0) {
            state.SkipWithError("the transfer did not complete");
            break;
        }
        state.SetIterationTime(seconds);
        record(state, "controls", packetSize, bytes, seconds);
    }
}

// What checking the copy costs: the same transfer with both sides taking the file's digest
// and without, in turns, three of each; the fastest of each counts, so that a stray pause of
// the machine does not land on one side only.
void BM_DigestCost(benchmark::State& state) {
    const int packetSize = static_cast<int>(state.range(0));
    const std::uint64_t bytes = payloadBytes();
    const Payload payload(bytes);
    for (auto _ : state) {
        double best[2] = {1e300, 1e300};  // without, with
        for (int turn = 0; turn < 6; ++turn) {
            const bool verifying = turn % 2 == 1;
            const double seconds = transferThroughControls(payload.folder, payload.source, bytes,
                                                           packetSize, verifying);
            if (seconds < 0) return state.SkipWithError("the transfer did not complete");
            best[verifying] = std::min(best[verifying], seconds);
        }
        state.SetIterationTime(best[1]);
        record(state, "unverified", packetSize, bytes, best[0]);
        record(state, "verified", packetSize, bytes, best[1]);
    }
}

// The ceiling on a verified transfer: the payload's digest alone, read back and hashed as fast as
// the digest goes, the owner declaring a piece at a time; the fastest of three.
double digestAlone(const fs::path& file, std::uint64_t bytes) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const auto start = Clock::now();
    {
        skiffline::FileDigest digest(fd, bytes, u"payload.bin");
        for (std::uint64_t at = 0; at < bytes;) {
            at = std::min<std::uint64_t>(bytes, at + (1u << 20));
            digest.extend(at);
        }
        benchmark::DoNotOptimize(digest.finish());
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    ::close(fd);
    return took.count();
}

void BM_FileDigest(benchmark::State& state) {
    const std::uint64_t bytes = payloadBytes();
    const Payload payload(bytes);
    for (auto _ : state) {
        double best = 1e300;
        for (int turn = 0; turn < 3; ++turn)
            best = std::min(best, digestAlone(payload.source, bytes));
        state.SetIterationTime(best);
        record(state, "digest", 0, bytes, best);
    }
}

// What the encryption costs: the same transfer inside TLS and in plain, both through the relay,
// in turns, three of each; the fastest of each counts.
void BM_EncryptionCost(benchmark::State& state) {
    const int packetSize = static_cast<int>(state.range(0));
    const std::uint64_t bytes = payloadBytes();
    const Payload payload(bytes);
    for (auto _ : state) {
        double best[2] = {1e300, 1e300};  // plain, TLS
        for (int turn = 0; turn < 6; ++turn) {
            const bool plain = turn % 2 == 0;
            const double seconds = transferThroughControls(payload.folder, payload.source, bytes,
                                                           packetSize, true, plain);
            if (seconds < 0) return state.SkipWithError("the transfer did not complete");
            best[plain ? 0 : 1] = std::min(best[plain ? 0 : 1], seconds);
        }
        state.SetIterationTime(best[1]);
        record(state, "plain", packetSize, bytes, best[0]);
        record(state, "tls", packetSize, bytes, best[1]);
    }
}

void packetSizes(benchmark::internal::Benchmark* b) {
    for (const int p : kPacketSizes) b->Arg(p);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RawLoop)->Apply(packetSizes);
BENCHMARK(BM_QtLoop)->Apply(packetSizes);
BENCHMARK(BM_Controls)->Apply(packetSizes);
BENCHMARK(BM_DigestCost)->Apply(packetSizes);
BENCHMARK(BM_FileDigest)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptionCost)->Apply(packetSizes);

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
    std::printf(
        "\nthe copy checked (both sides take its SHA-256) and not, MB/s, best of three;\n"
        "the digest alone (the file read back and hashed, nothing sent): %.1f MB/s\n",
        figures["digest"][0]);
    std::printf("%-10s %10s %10s %18s\n", "packet", "unverified", "verified",
                "verified/unverified");
    for (const int p : kPacketSizes) {
        const double off = figures["unverified"][p], on = figures["verified"][p];
        std::printf("%-10d %10.1f %10.1f %18.3f\n", p, off, on, off > 0 ? on / off : 0);
    }
    std::printf(
        "\ninside TLS (the default between two controls) and in plain, both through a "
        "relay, MB/s, best of three\n");
    std::printf("%-10s %10s %10s %10s\n", "packet", "plain", "tls", "tls/plain");
    for (const int p : kPacketSizes) {
        const double plain = figures["plain"][p], tls = figures["tls"][p];
        std::printf("%-10d %10.1f %10.1f %10.3f\n", p, plain, tls, plain > 0 ? tls / plain : 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any event loop or socket is used, so it comes first
    // and lives until main returns.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
