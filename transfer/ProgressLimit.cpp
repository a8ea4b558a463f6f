#include "transfer/ProgressLimit.h"

#include "transfer/Socket.h"

namespace skiffline {
namespace {

// How long an expiry waits for bytes that the system already holds to be read.
constexpr int kReadFirstMs = 50;

}  // namespace

ProgressLimit::ProgressLimit(Socket& socket) : socket_(socket) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout,
                     [this] { socket_.serialized([this] { expired(); }); });
}

void ProgressLimit::setLimit(std::int32_t ms) {
    limitMs_ = ms > 0 ? ms : 0;
    progressed();
}

void ProgressLimit::owed(bool on) {
    if (on == owed_) return;
    owed_ = on;
    progressed();
}

void ProgressLimit::progressed() {
    granted_ = false;
    readFirst_ = false;
    if (owed_ && limitMs_ > 0) {
        start(limitMs_);
    } else {
        timer_.stop();
    }
}

void ProgressLimit::grant(std::int32_t ms) {
    if (granted_ || !timer_.isActive()) return;
    granted_ = true;
    start(timer_.remainingTime() + ms);
}

void ProgressLimit::start(std::int32_t ms) {
    timer_.start(ms);
}

void ProgressLimit::expired() {
    if (!owed_ || limitMs_ == 0 || timer_.isActive()) return;  // moved on meanwhile
    // Once, a moment for what arrived to be read: a peer that floods still runs out.
    if (!readFirst_ && socket_.hasPendingBytes()) {
        readFirst_ = true;
        return start(kReadFirstMs);
    }
    if (onExpired) onExpired();
}

}  // namespace skiffline
