#include "tools/skiffline/TransferRun.h"

#include <algorithm>
#include <atomic>

namespace skiffline::cli {
namespace {

constexpr int kPollMs = 100;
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
}

int TransferRun::exec() {
    if (finished_) return status_;
    poll_.start(kPollMs);
    const int status = QCoreApplication::exec();
    progress_.clear();
    return finished_ ? status_ : status;
}

void TransferRun::finish(int status, const std::string& message) {
    if (finished_) return;
    finished_ = true;
    status_ = status;
    if (status == tools::kExitSucceeded)
        progress_.finish();
    else
        progress_.clear();
    if (!message.empty()) note(message);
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
    finish(refused ? tools::kExitCancelledOrRefused : tools::kExitTransferFailed, printable(stats));
}

void TransferRun::pollState(std::int16_t state) {
    constexpr std::int16_t kClosed = 0, kConnected = 7, kClosing = 8;
    if (state == kConnected) connected_ = true;
    if (connected_ && (state == kClosing || state == kClosed)) {
        finish(tools::kExitTransferFailed,
               side_ == Side::Receiving
                   ? "the sender closed the connection before the transfer completed"
                   : "the receiver closed the connection before the transfer completed");
    }
}

void TransferRun::showProgress(std::int32_t percent, const platform::Variant& fileSize) {
    if (!progress_.enabled()) return;
    double size = 0;
    try {
        size = fileSize.toF64();
    } catch (const platform::Error&) {
        return;  // no size announced yet
    }
    if (size <= 0) return;
    progress_.setTotal(static_cast<std::uint64_t>(size));
    progress_.update(static_cast<std::uint64_t>(size * std::clamp(percent, 0, 100) / 100));
}

}  // namespace skiffline::cli
