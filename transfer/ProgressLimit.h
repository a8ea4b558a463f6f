#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>

namespace skiffline {

class Socket;

// A TimeLimit a host may set: milliseconds, 0 for none; a negative one is refused (error 5).
std::int32_t checkedTimeLimit(std::int32_t ms);

// A control's time limit, counted from the last message that moved the transfer on rather than
// from the last byte: a peer that sends only codes to pass over, or a byte now and then, still
// runs out of it. It runs only while the peer owes a message. Its expiry is delivered in turn
// with the socket's callbacks, and only once what the system already holds has been read: a
// message that came just in time still counts.
//
// Progress only moves a deadline: the timer, when it fires before the deadline, waits on for the
// rest. A transfer makes progress with every chunk, and restarting a timer for each would cost
// more than the chunk.
class ProgressLimit final {
public:
    explicit ProgressLimit(Socket& socket);
    ProgressLimit(const ProgressLimit&) = delete;
    ProgressLimit& operator=(const ProgressLimit&) = delete;

    // Milliseconds; 0 means no limit.
    void setLimit(std::int32_t ms);
    // Whether the peer owes a message; the count starts when it begins to.
    void owed(bool on);
    // A message moved the transfer on: the count starts again.
    void progressed();
    // Once until the next progress, ms more: for a wait of the control's own that follows bytes
    // the peer has sent.
    void grant(std::int32_t ms);

    std::function<void()> onExpired;

private:
    using Clock = std::chrono::steady_clock;

    bool running() const { return owed_ && limitMs_ > 0; }
    void waitUntil(Clock::time_point deadline);
    void expired();

    Socket& socket_;
    QTimer timer_;
    std::int32_t limitMs_ = 0;
    bool owed_ = false;
    bool granted_ = false;
    bool readFirst_ = false;  // the expiry waited once for bytes the system held
    Clock::time_point deadline_;
    Clock::time_point firesAt_;  // of the timer, while it runs
};

}  // namespace skiffline
