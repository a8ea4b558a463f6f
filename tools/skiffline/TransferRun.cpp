/*
 * Carries a command from its start to its exit status. SIGINT and SIGTERM only set a flag, which a
 * timer in the Qt event loop turns into a cancel of the watched control. The first call of finish
 * fixes the status and stops the loop, which lets exec return.
 */
#include "tools/skiffline/TransferRun.h"

#include <QCoreApplication>
#include <atomic>
#include <csignal>

namespace skiffline::cli {
namespace {

// How often the loop looks for an interrupt; a signal handler may do no more than set a flag.
constexpr int kPollMs = 100;

std::atomic<bool> interruptPending{false};

extern "C" void onInterrupt(int) {
    interruptPending = true;
}

}  // namespace

TransferRun::TransferRun(bool printEvents) : printEvents_(printEvents) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    QObject::connect(&poll_, &QTimer::timeout, [this] {
        // The flag is cleared before the other tests, so a signal that finds nothing to cancel is
        // dropped instead of acting on a later tick.
        if (!interruptPending.exchange(false) || !cancel_ || finished_) return;
        note("interrupted: cancelling the transfer");
        interrupted_ = true;
        cancel_();
    });
}

int TransferRun::exec() {
    // An outcome may come before the loop runs, and QCoreApplication::exit has no effect on a loop
    // not yet started.
    if (finished_) return status_;
    poll_.start(kPollMs);
    const int status = QCoreApplication::exec();
    progress_.clear();
    return finished_ ? status_ : status;
}

void TransferRun::finish(int status, std::initializer_list<std::string> lines) {
    if (finished_) return;
    finished_ = true;
    status_ = status;
    progress_.clear();
    for (const std::string& line : lines) {
        if (!line.empty()) note(line);
    }
    QCoreApplication::exit(status);
}

void TransferRun::note(const std::string& line) {
    progress_.clear();
    std::cerr << "skiffline: " << line << std::endl;
}

void TransferRun::error(const platform::Error& failure) {
    progress_.clear();
    std::cerr << tools::formatError(failure) << std::endl;
}

void TransferRun::event(const std::string& line) {
    if (!printEvents_) return;
    progress_.clear();
    std::cout << line << std::endl;
}

}  // namespace skiffline::cli
