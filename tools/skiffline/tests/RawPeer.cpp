#include "tools/skiffline/tests/RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace skiffline::testing {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

sockaddr_in addressOf(const char* ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    check(inet_pton(AF_INET, ip, &a.sin_addr) == 1, "inet_pton");
    return a;
}

int boundSocket(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "socket");
    const sockaddr_in a = addressOf("127.0.0.1", port);
    check(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0, "bind");
    return fd;
}

int portOf(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    check(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0, "getsockname");
    return ntohs(a.sin_port);
}

}  // namespace

std::string wire(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '$') c = '\xA7';
    }
    return out;
}

RawPeer RawPeer::connectTo(int port, const char* from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "socket");
    const sockaddr_in source = addressOf(from, 0);
    check(::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0, "bind");
    const sockaddr_in target = addressOf("127.0.0.1", port);
    check(::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0, "connect");
    return RawPeer(fd);
}

RawPeer::RawPeer(RawPeer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ended_(other.ended_),
      received_(std::move(other.received_)) {}

RawPeer::~RawPeer() {
    close();
}

void RawPeer::close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void RawPeer::reset() {
    if (fd_ < 0) return;
    const linger now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close();
}

void RawPeer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the other side is gone: what the test checks next tells
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool RawPeer::readSome(std::chrono::milliseconds within) {
    if (ended_ || fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(within.count()));
    if (ready <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        ended_ = !(n < 0 && errno == EINTR);
        return !ended_;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::string RawPeer::take(std::size_t n, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (received_.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !readSome(left)) break;
    }
    const std::string out = received_.substr(0, n);
    received_.erase(0, out.size());
    return out;
}

bool RawPeer::closedByPeer(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!ended_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        readSome(left);
    }
    return true;
}

RawListener::RawListener() : fd_(boundSocket(0)) {
    check(::listen(fd_, 4) == 0, "listen");
    port_ = portOf(fd_);
}

RawListener::~RawListener() {
    ::close(fd_);
}

std::optional<RawPeer> RawListener::accept(std::chrono::milliseconds within) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return std::nullopt;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return RawPeer(fd);
}

UnlistenedPort::UnlistenedPort() : fd_(boundSocket(0)), port_(portOf(fd_)) {}

UnlistenedPort::~UnlistenedPort() {
    ::close(fd_);
}

}  // namespace skiffline::testing
