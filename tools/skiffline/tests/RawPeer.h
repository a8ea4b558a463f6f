#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/testing/Loopback.h"

// A hand-driven peer on plain sockets, for what the commands must survive and for checking the
// exact bytes they send: it connects to a receiver (from any loopback address) or listens for a
// sender.
namespace skiffline::testing {

using namespace std::chrono_literals;

// '$' stands for the separator byte 0xA7.
std::string wire(std::string_view text);

class RawPeer {
public:
    // Connects to 127.0.0.1:port from the address `from`.
    static RawPeer connectTo(int port, const char* from = "127.0.0.1");
    RawPeer(RawPeer&& other) noexcept;
    RawPeer& operator=(RawPeer&&) = delete;
    ~RawPeer();

    void send(std::string_view bytes);
    // The next n bytes, or what came within the time if fewer.
    std::string take(std::size_t n, std::chrono::milliseconds within = 10s);
    // Whether the other side closed or reset the connection within the time; what it sent
    // before is kept for take().
    bool closedByPeer(std::chrono::milliseconds within = 10s);
    void close();
    // Closes with a reset, as the system does for a process killed with bytes unread.
    void reset();

private:
    explicit RawPeer(int fd) : fd_(fd) {}
    // Reads what is there within the time; false once the connection ended.
    bool readSome(std::chrono::milliseconds within);
    friend class RawListener;

    int fd_ = -1;
    bool ended_ = false;
    std::string received_;
};

// Listens on 127.0.0.1 for a sender.
class RawListener {
public:
    RawListener();
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int port() const { return port_; }
    std::optional<RawPeer> accept(std::chrono::milliseconds within = 10s);

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port on which nothing listens.
using platform::testing::RefusingPort;

}  // namespace skiffline::testing
