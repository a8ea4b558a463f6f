// One file over loopback through FileOUT and FileIN, beside two loops that do nothing but the
// base protocol's stop-and-wait exchange: a message of PacketSize bytes, then a four-byte reply.
// The raw loop uses blocking sockets in two threads; the Qt loop uses QTcpSocket on two event
// loops, as the controls do. The summary gives payload MB/s and the controls' ratios to both
// loops, and what checking the copy costs (the controls with and without the digests, beside
// the digest alone: one SHA-256 stream, which no verified transfer outruns). Over a link with a
// real delay, the command against a plain stream: bench/delayed-link.
//
// SKIFFLINE_BENCH_BYTES sets the payload (default 1 GiB); files go to $TMPDIR (default /dev/shm
// when it exists, so that the disk does not enter the figures).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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

constexpr int kPacketSizes[] = {1028, 8192, 32767};

std::uint64_t bytesFromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : otherwise;
}
std::uint64_t payloadBytes() {
    return bytesFromEnvironment("SKIFFLINE_BENCH_BYTES", 1ULL << 30);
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

// One transfer through the controls. Returns the seconds from Connect to the sender's end (the
// receiver's word that the file is stored), or a negative count when the transfer did not
// complete.
double transferThroughControls(const fs::path& folder, const fs::path& source, std::uint64_t bytes,
                               int packetSize, bool verifying = true) {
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
    out.setVerifying(verifying);
    out.setRemotePort(port.get_future().get());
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

void packetSizes(benchmark::internal::Benchmark* b) {
    for (const int p : kPacketSizes) b->Arg(p);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RawLoop)->Apply(packetSizes);
BENCHMARK(BM_QtLoop)->Apply(packetSizes);
BENCHMARK(BM_Controls)->Apply(packetSizes);
BENCHMARK(BM_DigestCost)->Apply(packetSizes);
BENCHMARK(BM_FileDigest)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
