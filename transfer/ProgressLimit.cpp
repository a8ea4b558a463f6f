#include "transfer/ProgressLimit.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/component/Error.h"
#include "transfer/ErrorReporting.h"
#include "transfer/Socket.h"

namespace skiffline {
namespace {

// How long an expiry waits for bytes that the system already holds to be read.
constexpr std::chrono::milliseconds kReadFirst{50};

}  // namespace

std::int32_t checkedTimeLimit(std::int32_t ms) {
    if (ms < 0)
        throw platform::Error::standard(platform::errc::kInvalidCall, std::u16string(kErrorSource));
    return ms;
}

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

// A limit that does not run leaves its timer to lapse: an expiry checks whether it still counts.
void ProgressLimit::progressed() {
    granted_ = false;
    readFirst_ = false;
    if (running()) waitUntil(Clock::now() + std::chrono::milliseconds(limitMs_));
}

void ProgressLimit::grant(std::int32_t ms) {
    if (granted_ || !running()) return;
    granted_ = true;
    waitUntil(deadline_ + std::chrono::milliseconds(ms));
}

// A timer that fires by the deadline is left as it is, and waits on from there when it fires.
void ProgressLimit::waitUntil(Clock::time_point deadline) {
    deadline_ = deadline;
    if (timer_.isActive() && firesAt_ <= deadline) return;
    const auto now = Clock::now();
    // A deadline beyond what a timer holds is waited for in steps.
    const auto left = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(deadline - now),
                                 std::chrono::milliseconds::zero(),
                                 std::chrono::milliseconds(std::numeric_limits<int>::max()));
    firesAt_ = now + left;
    timer_.start(static_cast<int>(left.count()));
}

void ProgressLimit::expired() {
    if (!running() || timer_.isActive()) return;  // no longer owed, or waiting on already
    if (Clock::now() < deadline_) return waitUntil(deadline_);  // it moved on meanwhile
    // Once, a moment for what arrived to be read: a peer that floods still runs out.
    if (!readFirst_ && socket_.hasPendingBytes()) {
        readFirst_ = true;
        return waitUntil(Clock::now() + kReadFirst);
    }
    if (onExpired) onExpired();
}

}  // namespace skiffline
