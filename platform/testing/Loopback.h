#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

// TCP over the loopback on plain sockets, for the tests, fuzz targets and benchmarks that speak
// to a control or a command with a socket of their own: a listener on a port of the system's
// choosing, a connection to it from any loopback address, a port that refuses, and a close that
// resets. Header-only, so that the benchmarks take it without the test framework.
namespace platform::testing {

// ip (a loopback address: 127.0.0.1, 127.0.0.3, ...) and port.
inline sockaddr_in loopbackAddress(int port, const char* ip = "127.0.0.1") {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, ip, &a.sin_addr) != 1)
        throw std::runtime_error(std::string("not an address: ") + ip);
    return a;
}

// The port a socket is bound to.
inline int portOf(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(a.sin_port);
}

// A new TCP socket bound to ip and a port of the system's choosing; flags as socket() takes
// them (SOCK_NONBLOCK). A failure throws std::runtime_error naming the call.
inline int boundSocket(const char* ip = "127.0.0.1", int flags = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    const sockaddr_in a = loopbackAddress(0, ip);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    return fd;
}

// A socket listening on 127.0.0.1 (portOf tells the port).
inline int listeningSocket(int flags = 0) {
    const int fd = boundSocket("127.0.0.1", flags);
    if (::listen(fd, 4) != 0) {
        ::close(fd);
        throw std::runtime_error("listen failed");
    }
    return fd;
}

// A socket connected from the address `from` to 127.0.0.1:port, or -1. A non-blocking one
// (SOCK_NONBLOCK) is waited for, up to five seconds, with the interruptions of a timer signal
// (libFuzzer's) taken in stride.
inline int connectedSocket(int port, const char* from = "127.0.0.1", int flags = 0) {
    const int fd = boundSocket(from, flags);
    const sockaddr_in target = loopbackAddress(port);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            pollfd writable{fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&writable, 1, 5000);
            } while (ready < 0 && errno == EINTR);
            socklen_t length = sizeof error;
            if (ready != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = ETIMEDOUT;
        }
    }
    if (error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Small messages leave at once.
inline void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The socket's close sends a reset, as the system's does for a process killed with bytes unread;
// nor does the closed connection wait out its time and hold a port.
inline void resetOnClose(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

// A loopback port that refuses connections and that nothing else takes while this lives: bound,
// never listening. (A port closed after use may be handed to someone else at once.)
class RefusingPort {
public:
    RefusingPort() : fd_(boundSocket()), port_(portOf(fd_)) {}
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }

private:
    int fd_;
    int port_;
};

}  // namespace platform::testing
