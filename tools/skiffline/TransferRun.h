#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>

#include "platform/text/Unicode.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/Literal.h"
#include "tools/common/ProgressDisplay.h"
#include "transfer/Transfer.h"

namespace skiffline::cli {

// For messages to people: UTF-8, with control characters from the peer shown as \xHH.
inline std::string printable(std::u16string_view text) {
    return platform::text::toUtf8(withControlsEscaped(text));
}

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
    // The controls report whole percents of the file's size.
    void showProgress(std::int32_t percent, const platform::Variant& fileSize);

    Side side_;
    bool printEvents_;
    bool finished_ = false;
    bool connected_ = false;
    bool cancelledByUser_ = false;
    int status_ = tools::kExitTransferFailed;
    tools::ProgressDisplay progress_ = tools::ProgressDisplay::onStandardError();
    QTimer poll_;
    std::function<std::int16_t()> state_;
    std::function<void()> cancel_;
};

template <class Control>
void TransferRun::watch(Control& control) {
    state_ = [&control] { return control.GetState().toI16(); };
    cancel_ = [&control] { control.Cancel(); };
    control.Connected.connect([this] { event("event Connected"); });
    control.Transfered.connect([this, &control](std::int32_t& percent, std::u16string& bytes) {
        if (printEvents_)
            event("event Transfered " + tools::formatLiteral(platform::Variant(percent)) + " " +
                  tools::formatText(bytes));
        showProgress(percent, control.FileSize());
    });
    control.SockError.connect([this](std::u16string& stats) {
        event("event SockError " + tools::formatText(stats));
        sockError(stats);
    });
    control.Canceled.connect([this] {
        event("event Canceled");
        finish(tools::kExitCancelledOrRefused, cancelledByUser_ ? "the transfer was cancelled"
                                               : side_ == Side::Receiving
                                                   ? "the sender cancelled the transfer"
                                                   : "the receiver cancelled the transfer");
    });
    control.FileComplete.connect([this, &control] {
        event("event FileComplete");
        control.Disconnect();
        finish(tools::kExitSucceeded);
    });
}

}  // namespace skiffline::cli
