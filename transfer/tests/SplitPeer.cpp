// A misbehaving network for the transfer tests. TCP may cut and join messages anywhere; this
// peer does so on purpose, with every message split into random pieces (down to single bytes),
// pieces of consecutive messages joined, and some pieces delayed.
//
//   split_peer relay TARGET_PORT [SEED [FLIP]]
//       listens on 127.0.0.1, prints "listening on PORT", and relays one connection to
//       127.0.0.1:TARGET_PORT in both directions. With FLIP (a byte value, in decimal), the first
//       byte of that value from the sender reaches the receiver with its lowest bit changed: a
//       fault on the way that TCP's own checksum would have missed. Everything else then passes
//       as it comes, neither cut nor joined, but for the receiver's offer of TLS, which it takes
//       out of the greeting first: a fault inside TLS ends the transfer at the record it hit,
//       and the copy's digest is what finds one on a plain connection.
//   split_peer send PORT FILE NAME PACKET_SIZE [SEED]
//       an older sender that states no chunk length: sends FILE to a receiver on
//       127.0.0.1:PORT. Exit status 0 when sent, 1 when cancelled, 2 on failure.
//   split_peer cancel PORT NAME SIZE CHUNK
//       an older sender that announces SIZE bytes, sends a first chunk of CHUNK bytes and then
//       cancels as it does: 040§ as a message of its own, then it closes. Exit status 0.
//   split_peer flood PORT SIZE
//       a sender that announces SIZE bytes in chunks of one byte, sends them as fast as it can
//       and never reads: prints "held back after N bytes" and exits 0 once the receiver has
//       stopped taking them for two seconds, exits 3 when it took all of them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
constexpr unsigned char kSeparator = 0xA7;

[[noreturn]] void die(const char* what) {
    std::perror(what);
    std::exit(2);
}

void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        die("connect");
    noDelay(fd);
    return fd;
}

class Mangler {
public:
    explicit Mangler(unsigned seed) : gen_(seed) {}

    // Writes all of data in random pieces, now and then pausing between two of them.
    void write(int fd, const unsigned char* data, std::size_t size) {
        while (size > 0) {
            std::size_t piece =
                chance(3) ? 1 : std::uniform_int_distribution<std::size_t>(1, size)(gen_);
            const ssize_t n = ::send(fd, data, piece, MSG_NOSIGNAL);
            if (n <= 0) return;
            data += n;
            size -= static_cast<std::size_t>(n);
            if (chance(64)) std::this_thread::sleep_for(std::chrono::microseconds(gen_() % 1500));
        }
    }
    // Whether to hold what arrived a moment longer, so that it joins what comes next.
    bool holdBack() { return chance(8); }

private:
    bool chance(unsigned oneIn) { return gen_() % oneIn == 0; }
    std::mt19937 gen_;
};

int relay(int targetPort, unsigned seed, int flip) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(server, 1) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        die("listen");
    }
    std::printf("listening on %d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    const int client = ::accept(server, nullptr, nullptr);
    if (client < 0) die("accept");
    noDelay(client);
    const int target = connectTo(targetPort);

    Mangler mangler(seed);
    const bool mangling = flip < 0;
    int fds[2] = {client, target};
    Bytes pending[2];
    bool open[2] = {true, true};
    unsigned char buffer[65536];
    bool offerTaken = false;
    while (open[0] || open[1] || !pending[0].empty() || !pending[1].empty()) {
        pollfd p[2] = {{fds[0], static_cast<short>(open[0] ? POLLIN : 0), 0},
                       {fds[1], static_cast<short>(open[1] ? POLLIN : 0), 0}};
        const bool holding = !pending[0].empty() || !pending[1].empty();
        if (::poll(p, 2, holding ? 1 : 1000) < 0) die("poll");
        for (int side = 0; side < 2; ++side) {
            if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(fds[side], buffer, sizeof buffer, 0);
            if (n <= 0) {
                open[side] = false;
                continue;
            }
            if (side == 1 && flip >= 0 && !offerTaken) {
                static constexpr std::string_view kOffer = " tls=1";
                unsigned char* const at =
                    std::search(buffer, buffer + n, kOffer.begin(), kOffer.end());
                if (at != buffer + n) {
                    std::memmove(at, at + kOffer.size(),
                                 static_cast<std::size_t>(buffer + n - at) - kOffer.size());
                    n -= static_cast<ssize_t>(kOffer.size());
                    offerTaken = true;
                }
            }
            if (side == 0 && flip >= 0) {
                unsigned char* const at = std::find(buffer, buffer + n, flip);
                if (at != buffer + n) {
                    *at ^= 1;
                    flip = -1;
                }
            }
            pending[side].insert(pending[side].end(), buffer, buffer + n);
        }
        for (int side = 0; side < 2; ++side) {
            if (pending[side].empty()) continue;
            // Hold a part back now and then; it leaves with the next bytes or after the pause.
            const bool idle = !(p[side].revents & POLLIN);
            std::size_t now = pending[side].size();
            if (mangling && !idle && open[side] && mangler.holdBack()) now = now / 2;
            if (now == 0) continue;
            if (mangling) {
                mangler.write(fds[1 - side], pending[side].data(), now);
            } else if (::send(fds[1 - side], pending[side].data(), now, MSG_NOSIGNAL) < 0) {
                now = pending[side].size();  // the other side is gone: what it missed is dropped
            }
            pending[side].erase(pending[side].begin(),
                                pending[side].begin() + static_cast<std::ptrdiff_t>(now));
        }
        for (int side = 0; side < 2; ++side) {
            if (!open[side] && pending[side].empty() && fds[1 - side] >= 0)
                ::shutdown(fds[1 - side], SHUT_WR);
        }
    }
    return 0;
}

// Reads one message to the sender: four bytes. A field that starts with a letter (our receiver's
// greeting carries one) is what a sender of the base protocol takes for a code it does not know,
// and passes over.
std::string readCode(int fd) {
    std::string code;
    char c;
    while (code.size() < 4) {
        if (::recv(fd, &c, 1, 0) != 1) return {};
        if (code.empty() && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            while (static_cast<unsigned char>(c) != kSeparator) {
                if (::recv(fd, &c, 1, 0) != 1) return {};
            }
            continue;
        }
        code.push_back(c);
    }
    return code.substr(0, 3);
}

int send(int port, const char* file, const std::string& name, int packetSize, unsigned seed) {
    std::ifstream in(file, std::ios::binary);
    const Bytes content((std::istreambuf_iterator<char>(in)), {});
    const int fd = connectTo(port);
    Mangler mangler(seed);
    if (readCode(fd) != "010") return 2;

    Bytes announcement = {'0', '1', '0', kSeparator};
    announcement.insert(announcement.end(), name.begin(), name.end());
    announcement.push_back(kSeparator);
    const std::string size = std::to_string(content.size());
    announcement.insert(announcement.end(), size.begin(), size.end());
    announcement.push_back(kSeparator);
    mangler.write(fd, announcement.data(), announcement.size());

    std::string answer = readCode(fd);
    const std::size_t chunk = static_cast<std::size_t>(packetSize - 4);
    std::size_t sent = 0;
    bool first = true;
    while (answer == "020" || answer == "999") {
        if (!first && sent == content.size()) break;
        first = false;
        const std::size_t n = std::min(chunk, content.size() - sent);
        Bytes message = {'0', '2', '0', kSeparator};
        message.insert(message.end(), content.begin() + static_cast<std::ptrdiff_t>(sent),
                       content.begin() + static_cast<std::ptrdiff_t>(sent + n));
        mangler.write(fd, message.data(), message.size());
        sent += n;
        answer = readCode(fd);
    }
    if (answer == "040") return 1;
    if (answer != "999") return 2;
    const unsigned char end[] = {'0', '3', '0', kSeparator};
    mangler.write(fd, end, sizeof end);
    ::shutdown(fd, SHUT_WR);
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    }
    return 0;
}

Bytes announcementOf(const std::string& name, const std::string& size, const std::string& field) {
    Bytes a = {'0', '1', '0', kSeparator};
    a.insert(a.end(), name.begin(), name.end());
    a.push_back(kSeparator);
    a.insert(a.end(), size.begin(), size.end());
    a.push_back(kSeparator);
    if (!field.empty()) {
        a.insert(a.end(), field.begin(), field.end());
        a.push_back(kSeparator);
    }
    return a;
}

bool sendAll(int fd, const Bytes& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

int cancelAfterFirstChunk(int port, const std::string& name, const std::string& size,
                          std::size_t chunk) {
    const int fd = connectTo(port);
    if (readCode(fd) != "010" || !sendAll(fd, announcementOf(name, size, "")) ||
        readCode(fd) != "020") {
        return 2;
    }
    Bytes data = {'0', '2', '0', kSeparator};
    data.insert(data.end(), chunk, 'c');
    if (!sendAll(fd, data) || !sendAll(fd, {'0', '4', '0', kSeparator})) return 2;
    ::close(fd);
    return 0;
}

int flood(int port, std::uint64_t size) {
    const int fd = connectTo(port);
    if (readCode(fd) != "010" ||
        !sendAll(fd, announcementOf("flood.bin", std::to_string(size),
                                    "Skiffline/1 chunk=1 window=1")) ||
        readCode(fd) != "020") {
        return 2;
    }
    // Many one-byte chunks a send; acknowledgements are never read.
    Bytes batch;
    constexpr std::uint64_t kPerBatch = 4096;
    for (std::uint64_t i = 0; i < kPerBatch; ++i)
        batch.insert(batch.end(), {'0', '2', '0', kSeparator, 'f'});
    std::uint64_t sent = 0;
    std::size_t at = 0;
    while (sent < size * 5) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 2000) == 0) {
            std::printf("held back after %llu bytes\n", static_cast<unsigned long long>(sent));
            return 0;
        }
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(batch.size() - at, size * 5 - sent));
        const ssize_t n = ::send(fd, batch.data() + at, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) return 2;
        sent += static_cast<std::uint64_t>(n);
        at = (at + static_cast<std::size_t>(n)) % batch.size();
    }
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "relay" && argc >= 3)
        return relay(std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 1,
                     argc > 4 ? std::atoi(argv[4]) : -1);
    if (mode == "cancel" && argc >= 6)
        return cancelAfterFirstChunk(std::atoi(argv[2]), argv[3], argv[4],
                                     static_cast<std::size_t>(std::atoll(argv[5])));
    if (mode == "flood" && argc >= 4)
        return flood(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10));
    if (mode == "send" && argc >= 6) {
        return send(std::atoi(argv[2]), argv[3], argv[4], std::atoi(argv[5]),
                    argc > 6 ? std::atoi(argv[6]) : 1);
    }
    std::fprintf(stderr,
                 "usage: split_peer relay TARGET_PORT [SEED [FLIP]] | send PORT FILE NAME "
                 "PACKET_SIZE [SEED] | "
                 "cancel PORT NAME SIZE CHUNK | flood PORT SIZE\n");
    return 2;
}
