#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <string>

#include "platform/component/Error.h"
#include "platform/text/Unicode.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/Literal.h"
#include "tools/common/ProgressDisplay.h"

namespace skiffline::cli {

// A text from the peer (a name, a size, a reason) as messages show it: as it stands when it is
// plain text, else escaped, so that it never carries control characters to the terminal.
inline std::string shown(std::u16string_view fromPeer) {
    return tools::shownName(platform::text::toUtf8(fromPeer));
}

// Where a transfer went on from the bytes the receiver held, as both commands say it:
//   resumed at 6.0 MiB of 19.0 MiB (6291456 of 19922944 bytes)
inline std::string resumedText(std::uint64_t at, std::uint64_t size) {
    return "resumed at " + tools::formatBytes(at) + " of " + tools::formatBytes(size) + " (" +
           std::to_string(at) + " of " + std::to_string(size) + " bytes)";
}

// The progress line's label of a transfer in plain: it says so beside what the label says.
inline std::string plainLabel(const std::string& label) {
    return label.empty() ? "not encrypted" : label + ", not encrypted";
}

// What both commands do around their control: the event lines of --events, the progress line,
// the messages on standard error, the signals that end a command (a cancel of the transfer),
// and the end of the event loop with the exit status the outcome calls for. Each command decides
// what its control's events mean.
class TransferRun final {
public:
    // reportLog: the folder whose log takes the error-report component's full report of a
    // failure; empty: none is made. Either way the report never reaches standard error, where
    // the run's own lines say what went wrong.
    TransferRun(bool printEvents, const std::string& reportLog);

    // Prints the control's events as they happen and lets an interrupt cancel its transfer.
    // Connected first, before the command's own handlers, so that an event's line comes before
    // what the command says about it.
    template <class Control>
    void watch(Control& control);

    // Runs until the transfer ends; returns the exit status.
    int exec();
    // Ends the run (the first outcome counts), with lines for people on standard error. After a
    // signal, the status is the one shells expect of a command the signal ended: 128 + its
    // number.
    void finish(int status, std::initializer_list<std::string> lines = {});
    // Whether the run has ended: what the control raises after that is not told.
    bool finished() const { return finished_; }
    // Lets the run go on with another transfer (the next file of a batch) after one ended,
    // unless a signal ended it.
    void reopen() {
        if (signal_ == 0) finished_ = false;
    }
    // The exit status of the outcome that ended the run.
    int status() const { return status_; }
    // A line for people on standard error.
    void note(const std::string& line);
    // A failure as ravelin prints one, error NUMBER "DESCRIPTION", on standard error.
    void error(const platform::Error& failure);
    // Whether a signal (Ctrl-C, a closed terminal, kill) asked for the cancel.
    bool interrupted() const { return signal_ != 0; }

    tools::ProgressDisplay& progress() { return progress_; }

private:
    void event(const std::string& line);
    template <class Control>
    void keepReportsOffTheTerminal(Control& control) const;

    bool printEvents_;
    std::u16string reportLog_;
    bool finished_ = false;
    int signal_ = 0;  // the one that interrupted the run
    int status_ = tools::kExitTransferFailed;
    tools::ProgressDisplay progress_ = tools::ProgressDisplay::onStandardError();
    QTimer poll_;
    std::function<void()> cancel_;
};

template <class Control>
void TransferRun::watch(Control& control) {
    keepReportsOffTheTerminal(control);
    cancel_ = [&control] { control.Cancel(); };
    control.Connected.connect([this] { event("event Connected"); });
    control.Transfered.connect([this](std::int32_t& percent, std::u16string& bytes) {
        if (printEvents_)
            event("event Transfered " + tools::formatLiteral(platform::Variant(percent)) + " " +
                  tools::formatText(bytes));
    });
    control.SockError.connect(
        [this](std::u16string& stats) { event("event SockError " + tools::formatText(stats)); });
    control.Canceled.connect([this] { event("event Canceled"); });
    control.FileComplete.connect([this] { event("event FileComplete"); });
}

// The library's error-report object, which every control of the thread shares.
template <class Control>
void TransferRun::keepReportsOffTheTerminal(Control& control) const {
    control.putErrorReport("SilentMode", platform::Variant(true));
    if (!reportLog_.empty()) control.putErrorReport("LogPath", platform::Variant(reportLog_));
}

}  // namespace skiffline::cli
