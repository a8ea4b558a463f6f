#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>

#include "platform/text/Unicode.h"
#include "tools/ravelin/Literal.h"
#include "tools/skiffline/ProgressBar.h"
#include "transfer/Transfer.h"

namespace skiffline::cli {

// For messages to people: UTF-8, with control characters from the peer shown as \xHH.
inline std::string printable(std::u16string_view text) {
    return platform::text::toUtf8(withControlsEscaped(text));
}

// Exit statuses of the command.
inline constexpr int kCompleted = 0;
inline constexpr int kCancelledOrRefused = 1;
inline constexpr int kFailed = 2;

// One transfer as the command runs it: prints the control's events, keeps the progress line,
// and ends the event loop with the exit status the outcome calls for.
class TransferRun final {
public:
    enum class Side { Receiving, Sending };

    TransferRun(Side side, bool printEvents);

    template <class Control>
    void watch(Control& control);

    // Runs until the transfer ends; returns the exit status.
    int exec();
    // Ends the run (the first outcome counts); message goes to standard error.
    void finish(int status, const std::string& message = {});
    // A line for people on standard error.
    void note(const std::string& message);

private:
    void event(const std::string& line);
    void sockError(const std::u16string& stats);
    void pollState(std::int16_t state);

    Side side_;
    bool printEvents_;
    bool finished_ = false;
    bool connected_ = false;
    bool cancelledByUser_ = false;
    int status_ = kFailed;
    ProgressBar progress_;
    QTimer poll_;
    QTimer rate_;
    std::function<std::int16_t()> state_;
    std::function<std::int32_t()> bps_;
    std::function<void()> cancel_;
};

template <class Control>
void TransferRun::watch(Control& control) {
    state_ = [&control] { return control.GetState().toI16(); };
    bps_ = [&control] { return control.BPS(); };
    cancel_ = [&control] { control.Cancel(); };
    control.Connected.connect([this] { event("event Connected"); });
    control.Transfered.connect([this](std::int32_t& percent, std::u16string& bytes) {
        if (printEvents_)
            event("event Transfered " + ravelin::host::formatLiteral(platform::Variant(percent)) +
                  " " + ravelin::host::formatText(bytes));
        progress_.setProgress(percent, bytes);
    });
    control.SockError.connect([this](std::u16string& stats) {
        event("event SockError " + ravelin::host::formatText(stats));
        sockError(stats);
    });
    control.Canceled.connect([this] {
        event("event Canceled");
        finish(kCancelledOrRefused, cancelledByUser_ ? "the transfer was cancelled"
                                    : side_ == Side::Receiving
                                        ? "the sender cancelled the transfer"
                                        : "the receiver cancelled the transfer");
    });
    control.FileComplete.connect([this, &control] {
        event("event FileComplete");
        control.Disconnect();
        finish(kCompleted);
    });
}

}  // namespace skiffline::cli
