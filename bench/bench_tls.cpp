// What TLS costs a transfer: the same stream of 32767-byte messages (a chunk message of
// PacketSize 32767: "020§" and 32763 bytes), each answered with a four-byte "999§" and at most
// 512 unanswered, over loopback between two QTcpSockets on two event loops as the controls hold
// them, once plain and once through TlsChannel on both sides (a fresh key pair and handshake
// per run, inside the timing). Each is run kRounds times, alternating, and the summary sets the
// best of each side by side with their ratio. Beside it, what one mutual handshake costs, the
// bytes handed between two channels in memory: on contexts made once and shared, as the controls
// do, and on a context made for each connection.
//
// SKIFFLINE_BENCH_BYTES sets the payload (default 1 GiB).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/QtLoopback.h"
#include "transfer/ByteQueue.h"
#include "transfer/Identity.h"
#include "transfer/TlsChannel.h"

namespace {

using Clock = std::chrono::steady_clock;
using skiffline::ByteQueue;
using skiffline::Identity;
using skiffline::TlsChannel;

constexpr int kPacketSize = 32767;
constexpr int kWindow = 512;
constexpr int kAckSize = 4;
constexpr int kRounds = 3;

std::uint64_t payloadBytes() {
    const char* v = std::getenv("SKIFFLINE_BENCH_BYTES");
    return v ? std::strtoull(v, nullptr, 10) : 1ULL << 30;
}
std::uint64_t messageCount() {
    const std::uint64_t chunk = kPacketSize - 4;
    return (payloadBytes() + chunk - 1) / chunk;
}

// One end of the connection: plain, or TLS in the given role. It carries application bytes
// between the socket and the caller and tells when it is ready for them.
class End {
public:
    End(QTcpSocket& socket, std::optional<TlsChannel::Role> role) : socket_(socket) {
        if (!role) return;
        identity_ = std::make_unique<Identity>(Identity::generate());
        tls_ = std::make_unique<TlsChannel>(
            *role, *identity_, [](const skiffline::Fingerprint&) { return std::nullopt; });
        flush();
    }
    bool ready() const { return !tls_ || tls_->established(); }
    void write(const char* data, std::size_t n) {
        if (!tls_) {
            socket_.write(data, static_cast<qint64>(n));
            return;
        }
        tls_->send({reinterpret_cast<const std::uint8_t*>(data), n});
        flush();
    }
    // What arrived, as application bytes appended to plain.
    void read(ByteQueue& plain) {
        const QByteArray wire = socket_.readAll();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(wire.constData());
        if (!tls_) {
            plain.append(bytes, static_cast<std::size_t>(wire.size()));
            return;
        }
        tls_->fromPeer({bytes, static_cast<std::size_t>(wire.size())}, plain);
        flush();
    }

private:
    void flush() {
        const auto out = tls_->toPeer();
        if (out.empty()) return;
        socket_.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size()));
        tls_->sentToPeer();
    }

    QTcpSocket& socket_;
    std::unique_ptr<Identity> identity_;
    std::unique_ptr<TlsChannel> tls_;
};

// Seconds for the whole stream, the receiver on a thread of its own.
double streamSeconds(bool tls) {
    const std::uint64_t messages = messageCount();
    const auto role = [&](TlsChannel::Role r) { return tls ? std::optional(r) : std::nullopt; };
    std::unique_ptr<End> receiverEnd, senderEnd;
    ByteQueue received, answers;
    // Every message answered with a four-byte reply.
    const auto answering = [&](QTcpSocket& socket, QEventLoop& loop) {
        receiverEnd = std::make_unique<End>(socket, role(TlsChannel::Role::kServer));
        QObject::connect(&socket, &QIODevice::readyRead, [&, seen = std::uint64_t{0}]() mutable {
            receiverEnd->read(received);
            while (received.size() >= kPacketSize) {
                received.take(kPacketSize);
                receiverEnd->write("999\xA7", kAckSize);
                ++seen;
            }
            if (seen == messages) loop.quit();
        });
    };
    std::string message(kPacketSize, 'x');
    message.replace(0, 4, "020\xA7");
    std::uint64_t sent = 0, answered = 0;
    const auto sendWhatTheWindowAllows = [&] {
        while (senderEnd->ready() && sent < messages && sent - answered < kWindow) {
            senderEnd->write(message.data(), message.size());
            ++sent;
        }
    };
    // Up to a window of messages unanswered.
    const auto sending = [&](QTcpSocket& socket, QEventLoop& loop) {
        senderEnd = std::make_unique<End>(socket, role(TlsChannel::Role::kClient));
        QObject::connect(&socket, &QIODevice::readyRead, [&] {
            senderEnd->read(answers);
            while (answers.size() >= kAckSize) {
                answers.take(kAckSize);
                ++answered;
            }
            if (answered == messages) return loop.quit();
            sendWhatTheWindowAllows();
        });
        sendWhatTheWindowAllows();
    };
    return bench::timeLoopbackStream(answering, sending);
}

std::map<std::string, double> best;  // MB/s of payload

// One mutual handshake in memory, to the server's greeting-ready state; false if it failed.
bool handshake(const TlsChannel::Context& client, const TlsChannel::Context& server) {
    const auto anyKey = [](const skiffline::Fingerprint&) { return std::nullopt; };
    TlsChannel sender(TlsChannel::Role::kClient, client, anyKey);
    TlsChannel receiver(TlsChannel::Role::kServer, server, anyKey);
    ByteQueue plain;
    for (int step = 0; step < 8 && !(sender.established() && receiver.established()); ++step) {
        const auto toReceiver = sender.toPeer();
        receiver.fromPeer(toReceiver, plain);
        sender.sentToPeer();
        const auto toSender = receiver.toPeer();
        sender.fromPeer(toSender, plain);
        receiver.sentToPeer();
    }
    return sender.established() && receiver.established();
}

std::map<std::string, double> handshakeMicroseconds;

void BM_Handshake(benchmark::State& state) {
    const bool shared = state.range(0) != 0;
    const Identity senderKey = Identity::generate(), receiverKey = Identity::generate();
    const auto clientContext = TlsChannel::makeContext(TlsChannel::Role::kClient, senderKey);
    const auto serverContext = TlsChannel::makeContext(TlsChannel::Role::kServer, receiverKey);
    for (auto _ : state) {
        constexpr int kHandshakes = 200;
        const auto start = Clock::now();
        for (int i = 0; i < kHandshakes; ++i) {
            const bool done =
                shared ? handshake(clientContext, serverContext)
                       : handshake(TlsChannel::makeContext(TlsChannel::Role::kClient, senderKey),
                                   TlsChannel::makeContext(TlsChannel::Role::kServer, receiverKey));
            if (!done) return state.SkipWithError("a handshake failed");
        }
        const std::chrono::duration<double, std::micro> took = Clock::now() - start;
        state.SetIterationTime(took.count() / 1e6);
        handshakeMicroseconds[shared ? "shared" : "fresh"] = took.count() / kHandshakes;
    }
}

void BM_Stream(benchmark::State& state) {
    const bool tls = state.range(0) != 0;
    const std::string name = tls ? "tls" : "plain";
    for (auto _ : state) {
        const double seconds = streamSeconds(tls);
        state.SetIterationTime(seconds);
        const double mbps = static_cast<double>(payloadBytes()) / seconds / 1e6;
        state.counters["MB/s"] = mbps;
        best[name] = std::max(best[name], mbps);
    }
}

void printSummary() {
    std::printf("\nPacketSize %d, payload %.0f MiB, best of %d; MB/s and ratio\n", kPacketSize,
                static_cast<double>(payloadBytes()) / (1 << 20), kRounds);
    std::printf("%10s %10s %10s\n", "plain", "tls", "tls/plain");
    const double plain = best["plain"], tls = best["tls"];
    std::printf("%10.1f %10.1f %10.2f\n", plain, tls, plain > 0 ? tls / plain : 0);
    const double shared = handshakeMicroseconds["shared"], fresh = handshakeMicroseconds["fresh"];
    std::printf(
        "\none mutual handshake, both sides in this thread, us; contexts shared and made "
        "for each\n%10s %10s %14s\n%10.0f %10.0f %14.2f\n",
        "shared", "fresh", "fresh/shared", shared, fresh, shared > 0 ? fresh / shared : 0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Alternating rounds, so that a change of the machine's load falls on both sides alike.
    for (int round = 0; round < kRounds; ++round) {
        for (const int tls : {0, 1}) {
            benchmark::RegisterBenchmark(tls ? "tls" : "plain", BM_Stream)
                ->Arg(tls)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const int shared : {1, 0}) {
        benchmark::RegisterBenchmark(shared ? "handshake/shared" : "handshake/fresh", BM_Handshake)
            ->Arg(shared)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
