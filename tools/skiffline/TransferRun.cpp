#include "tools/skiffline/TransferRun.h"

#include <atomic>

namespace skiffline::cli {
namespace {

constexpr int kPollMs = 100;
constexpr int kRateMs = 1000;
// What the controls' own refusals carry: the library's error number.
constexpr std::u16string_view kRefusalPrefix = u"-2147221504 : ";

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) {
    interrupted = true;
}

}  // namespace

TransferRun::TransferRun(Side side, bool printEvents) : side_(side), printEvents_(printEvents) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    QObject::connect(&poll_, &QTimer::timeout, [this] {
        if (interrupted.exchange(false) && cancel_) {
            note("interrupted: cancelling the transfer");
            cancelledByUser_ = true;
            cancel_();
        }
        if (state_) pollState(state_());
    });
    QObject::connect(&rate_, &QTimer::timeout, [this] {
        if (bps_) progress_.setRate(bps_());
    });
}

int TransferRun::exec() {
    if (finished_) return status_;
    poll_.start(kPollMs);
    rate_.start(kRateMs);
    const int status = QCoreApplication::exec();
    progress_.clear();
    return finished_ ? status_ : status;
}

void TransferRun::finish(int status, const std::string& message) {
    if (finished_) return;
    finished_ = true;
    status_ = status;
    if (!message.empty()) note(message);
    progress_.clear();
    QCoreApplication::exit(status);
}

void TransferRun::note(const std::string& message) {
    progress_.clear();
    std::cerr << "skiffline: " << message << std::endl;
}

void TransferRun::event(const std::string& line) {
    if (!printEvents_) return;
    progress_.clear();
    std::cout << line << std::endl;
}

void TransferRun::sockError(const std::u16string& stats) {
    // A receiver that turns a transfer down (a refused name, a size that does not add up, bytes
    // that fit no message) refuses it; anything else is a failure.
    const bool refused = side_ == Side::Receiving && stats.starts_with(kRefusalPrefix);
    finish(refused ? kCancelledOrRefused : kFailed, printable(stats));
}

void TransferRun::pollState(std::int16_t state) {
    constexpr std::int16_t kClosed = 0, kConnected = 7, kClosing = 8;
    if (state == kConnected) connected_ = true;
    if (connected_ && (state == kClosing || state == kClosed)) {
        finish(kFailed, side_ == Side::Receiving
                            ? "the sender closed the connection before the transfer completed"
                            : "the receiver closed the connection before the transfer completed");
    }
}

}  // namespace skiffline::cli
