#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/testing/Loopback.h"

// A hand-driven peer on plain sockets that speaks raw bytes, for what a control or a command must
// survive and for checking the exact bytes it sends: it connects to a receiver (from any loopback
// address) or is accepted by a RawListener from a sender.
//
// Every wait goes through one socket wait. By default it blocks in poll(), which suits a peer of
// a program in another process. Where the control runs on an event loop in the test's own
// process, the suite installs once a wait that runs the loop meanwhile (setSocketWait), or the
// control would never answer. Header-only and free of the test framework, for the fuzz targets
// too.
namespace platform::testing {

using namespace std::chrono_literals;

// Waits until fd is ready for events (POLLIN, POLLOUT) or ms have passed; it may return sooner.
using SocketWait = void (*)(int fd, short events, int ms);

inline void pollWait(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    ::poll(&p, 1, ms);  // an interruption returns early, as the contract allows
}

namespace detail {
inline SocketWait& socketWait() {
    static SocketWait wait = pollWait;
    return wait;
}
}  // namespace detail

// For the whole process, until set again.
inline void setSocketWait(SocketWait wait) {
    detail::socketWait() = wait;
}

// The separator byte 0xA7 of the transfer protocol, written '$' in the tests' messages.
inline std::string wire(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '$') c = '\xA7';
    }
    return out;
}
// A message head followed by raw bytes (a chunk, an announcement made by the protocol's own code).
template <class Byte>
std::string wire(std::string_view head, const Byte* body, std::size_t size) {
    return wire(head) + std::string(reinterpret_cast<const char*>(body), size);
}
template <class Container>
std::string wire(std::string_view head, const Container& body) {
    return wire(head, body.data(), body.size());
}
// Raw bytes of any byte container, as the peer sends and takes them.
template <class Container>
std::string bytesOf(const Container& bytes) {
    return wire("", bytes);
}

// text n times over.
inline std::string repeated(std::string_view text, std::size_t n) {
    std::string out;
    out.reserve(text.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}
inline bool contains(std::string_view bytes, std::string_view part) {
    return bytes.find(part) != std::string_view::npos;
}
// How often part (not empty) occurs in bytes, the occurrences overlapping or not.
inline std::size_t occurrences(std::string_view bytes, std::string_view part) {
    std::size_t n = 0;
    for (auto at = bytes.find(part); at != std::string_view::npos; at = bytes.find(part, at + 1))
        ++n;
    return n;
}

class RawPeer {
public:
    // Connects to 127.0.0.1:port from the address `from`.
    static RawPeer connectTo(int port, const char* from = "127.0.0.1") {
        const int fd = connectedSocket(port, from);
        if (fd < 0) throw std::runtime_error("connect failed");
        return RawPeer(fd);
    }
    RawPeer(RawPeer&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)),
          ended_(other.ended_),
          received_(std::move(other.received_)) {}
    // Closes the connection it held (a listening test's next one replaces it).
    RawPeer& operator=(RawPeer&& other) noexcept {
        if (this == &other) return *this;
        close();
        fd_ = std::exchange(other.fd_, -1);
        ended_ = other.ended_;
        received_ = std::move(other.received_);
        return *this;
    }
    ~RawPeer() { close(); }

    // All of it, waiting while the other side's buffer is full, up to `within` in all; false
    // when some was left unsent by then or because the other side is gone (a test mostly lets
    // what it checks next tell).
    bool send(std::string_view bytes, std::chrono::milliseconds within = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!bytes.empty() && fd_ >= 0) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                const auto left = leftUntil(deadline);
                if (left <= 0ms) return false;
                detail::socketWait()(fd_, POLLOUT, static_cast<int>(left.count()));
            } else {
                return false;
            }
        }
        return bytes.empty();
    }
    // The next n bytes, or what came within the time if fewer.
    std::string take(std::size_t n, std::chrono::milliseconds within = 10s) {
        waitUntil([&] { return received_.size() >= n; }, within);
        std::string out = received_.substr(0, n);
        received_.erase(0, out.size());
        return out;
    }
    // What has arrived and was not taken yet, without waiting.
    const std::string& arrived() {
        readWhatIsThere();
        return received_;
    }
    // Whether nothing arrives for the time: a fixed pause that only checks nothing more happens.
    bool quietFor(std::chrono::milliseconds time) {
        waitUntil([&] { return !received_.empty(); }, time);
        return received_.empty();
    }
    // Whether the other side closed or reset the connection within the time; what it sent
    // before is kept for take().
    bool closedByPeer(std::chrono::milliseconds within = 10s) {
        return waitUntil([&] { return ended_; }, within);
    }
    void close() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }
    // Closes with a reset, as the system does for a process killed with bytes unread.
    void reset() {
        if (fd_ < 0) return;
        resetOnClose(fd_);
        close();
    }
    // The socket, for a test that moves bytes between two peers itself.
    int descriptor() const { return fd_; }

private:
    friend class RawListener;
    // The socket stays blocking for a test that takes it over (descriptor()); the peer's own
    // calls never block.
    explicit RawPeer(int fd) : fd_(fd) { noDelay(fd_); }

    static std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    }

    // Reads what is there without waiting, then waits for more until done() or the time is up.
    template <class Done>
    bool waitUntil(Done done, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            readWhatIsThere();
            if (done()) return true;
            const auto left = leftUntil(deadline);
            if (left <= 0ms || ended_ || fd_ < 0) return done();
            detail::socketWait()(fd_, POLLIN, static_cast<int>(left.count()));
        }
    }

    void readWhatIsThere() {
        char buffer[65536];
        while (fd_ >= 0 && !ended_) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                ended_ = n == 0 || errno != EAGAIN;
                return;
            }
        }
    }

    int fd_ = -1;
    bool ended_ = false;
    std::string received_;
};

// Listens on 127.0.0.1 for a sender.
class RawListener {
public:
    RawListener() : fd_(listeningSocket(SOCK_NONBLOCK)), port_(portOf(fd_)) {}
    ~RawListener() { ::close(fd_); }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int port() const { return port_; }
    // The next connection, or none within the time.
    std::optional<RawPeer> accept(std::chrono::milliseconds within = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) return RawPeer(fd);
            if (errno != EAGAIN && errno != EINTR) return std::nullopt;
            const auto left = RawPeer::leftUntil(deadline);
            if (left <= 0ms) return std::nullopt;
            detail::socketWait()(fd_, POLLIN, static_cast<int>(left.count()));
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace platform::testing
