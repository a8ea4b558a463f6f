#include "tools/skiffline/TransferRun.h"

#include <QCoreApplication>
#include <atomic>
#include <csignal>

namespace skiffline::cli {
namespace {

using platform::text::fromUtf8;

// How often the loop looks for a signal; a signal handler may do no more than set a flag.
constexpr int kPollMs = 100;

// The signals that end a command: Ctrl-C, a terminal that closed, kill. Each cancels the
// transfer, so that the peer hears of it and no partial file stays behind.
constexpr int kEndingSignals[] = {SIGINT, SIGHUP, SIGTERM};

std::atomic<int> pendingSignal{0};

extern "C" void onEndingSignal(int number) {
    pendingSignal = number;
}

void catchEndingSignals() {
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : kEndingSignals) ::sigaction(number, &action, nullptr);
    // A connection the peer dropped (a receiver killed) must fail a send with a message and the
    // transfer's status, not end the process without a word.
    ::signal(SIGPIPE, SIG_IGN);
}

const char* signalName(int number) {
    switch (number) {
        case SIGINT:
            return "interrupted";
        case SIGHUP:
            return "the terminal closed";
        default:
            return "terminated";
    }
}

}  // namespace

TransferRun::TransferRun(bool printEvents, const std::string& reportLog)
    : printEvents_(printEvents), reportLog_(fromUtf8(reportLog)) {
    catchEndingSignals();
    QObject::connect(&poll_, &QTimer::timeout, [this] {
        const int number = pendingSignal.exchange(0);
        if (number == 0 || finished_) return;
        note(std::string(signalName(number)) + ": cancelling the transfer");
        signal_ = number;
        if (cancel_) cancel_();
        finish(tools::kExitCancelledOrRefused, {"the transfer was cancelled"});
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
    status_ = signal_ != 0 ? 128 + signal_ : status;
    progress_.clear();
    for (const std::string& line : lines) {
        if (!line.empty()) note(line);
    }
    QCoreApplication::exit(status_);
}

void TransferRun::note(const std::string& line) {
    progress_.clear();
    std::cerr << "skiffline: " << line << std::endl;
}

void TransferRun::error(const platform::Error& failure) {
    if (finished_) return;
    progress_.clear();
    std::cerr << tools::formatError(failure) << std::endl;
}

void TransferRun::event(const std::string& line) {
    if (!printEvents_) return;
    progress_.clear();
    std::cout << line << std::endl;
}

}  // namespace skiffline::cli
