/*
 * Drives one end of a TCP connection by hand, with every wait bounded by a time the caller gives.
 * Bytes that arrive gather in received_ through readSome, which take and closedByPeer both call in
 * a loop until their deadline. Since only take removes bytes, a test can wait for the end first
 * and look at what was sent afterwards. Once ended_ is set, nothing more is read.
 */
#include "tools/skiffline/tests/RawPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "platform/testing/Loopback.h"

namespace skiffline::testing {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

// Replaces byte for byte, so the length stays that of the text: "010$" is 4 bytes, and
// wire(...).size() can serve as the count for take().
std::string wire(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '$') c = '\xA7';
    }
    return out;
}

RawPeer RawPeer::connectTo(int port, const char* from) {
    const int fd = platform::testing::connectedSocket(port, from);
    check(fd >= 0, "connect");
    return RawPeer(fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
RawPeer::RawPeer(RawPeer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ended_(other.ended_),
      received_(std::move(other.received_)) {}

RawPeer::~RawPeer() {
    close();
}

void RawPeer::close() {
    // fd_ becomes -1 as it is closed, so the destructor may follow an explicit close() or reset()
    // without closing twice.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void RawPeer::reset() {
    if (fd_ < 0) return;
    // Has to come before close(), which gives the descriptor up.
    platform::testing::resetOnClose(fd_);
    close();
}

void RawPeer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the other side has closed would raise
        // SIGPIPE and could end the test process. A send may take only part of the bytes; the loop
        // goes on with the rest.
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
    // A timeout or an interrupted poll is not the end of the connection; the callers' deadlines
    // decide whether to try again.
    if (ready <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        // An orderly close (0) and an error such as a reset both count as the end; only an
        // interrupted call leaves the connection open.
        ended_ = !(n < 0 && errno == EINTR);
        return !ended_;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::string RawPeer::take(std::size_t n, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    // Bytes already held are served without touching the socket, so take(64, 0ms) still returns
    // what closedByPeer() gathered.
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
    // The end shows only after the bytes sent ahead of it, so they are read into received_ on the
    // way.
    while (!ended_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        readSome(left);
    }
    return true;
}

// port_ is looked up from fd_, which relies on fd_ being declared first in the class.
RawListener::RawListener()
    : fd_(platform::testing::listeningSocket()), port_(platform::testing::portOf(fd_)) {}

RawListener::~RawListener() {
    ::close(fd_);
}

std::optional<RawPeer> RawListener::accept(std::chrono::milliseconds within) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return std::nullopt;
    // SOCK_CLOEXEC keeps the descriptor out of programs started later, whose copy would hold the
    // connection open after close().
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return RawPeer(fd);
}

}  // namespace skiffline::testing
