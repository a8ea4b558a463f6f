#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace tools {

// The progress of one long piece of work, one line redrawn in place:
//   [#####...............]  12.0 MiB / 48.0 MiB   25%   8.0 MiB/s   0:04 left
// and at the end, by finish():
//   [####################]  48.0 MiB / 48.0 MiB  100%   8.0 MiB/s   in 0:06
// It draws only when enabled (both commands enable it when standard error is a terminal), so
// pipes and logs never see it. One thread drives it.
class ProgressDisplay {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // Always: drawn from the first update. WhenLasting: nothing is drawn for work that is over at
    // once; the line appears once the work has lasted kLastingAfter, or at once when its total is
    // at least kLargeTotal, and work that ends before either leaves no line at all.
    enum class Shown { Always, WhenLasting };
    static constexpr std::chrono::milliseconds kLastingAfter{1000};
    static constexpr std::uint64_t kLargeTotal = 4u << 20;

    // The work, and the clock of its rate, start now.
    ProgressDisplay(std::FILE* stream, bool enabled, Now now = &Clock::now,
                    Shown shown = Shown::Always);
    // On standard error when it is a terminal.
    static ProgressDisplay onStandardError();
    // The same for lasting work only (Shown::WhenLasting), and not at all when `output`, where
    // the work's result goes, is that same terminal: the line would run into the result.
    static ProgressDisplay onStandardErrorApartFrom(std::FILE* output);
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;
    // A display left drawn is cleared, so what the program prints next starts a clean line.
    ~ProgressDisplay() { clear(); }

    bool enabled() const { return enabled_; }
    // 0 while the total is not known: only the bytes done and the rate are shown.
    void setTotal(std::uint64_t total) { total_ = total; }
    // A few words in front of the bar, such as "3/12 files" (empty: none); the line is drawn
    // again at the next update when they change.
    void setLabel(std::string label);
    const std::string& label() const { return label_; }

    // Redraws when the whole percent changed, and otherwise often enough for the rate and the
    // time left to follow, but never for every call.
    void update(std::uint64_t done);
    // Takes the line off the terminal, for a message or because the work failed; the next
    // update draws it again.
    void clear();
    // The work is done: the line shows the total and the time it took, and ends.
    void finish();
    // Of the bytes done, these were done before this run (the share a resumed transfer found
    // in place): shown as done, but left out of the rate and the time left, which count only
    // the work done now. They add up over calls (a batch's files), and restart() forgets them.
    void countDoneBefore(std::uint64_t bytes) { doneBefore_ += bytes; }
    // The work starts now, after a wait that the rate must not count (a receiver's sender).
    void restart();
    // What the work came to, for the one line a command prints at its end, drawn or not:
    //   48.0 MiB (50331648 bytes) in 6.2 s, 7.7 MiB/s
    std::string summary() const;

private:
    void draw(bool finished);
    bool lasting() const;
    // The bytes done in this run, which the rate counts.
    std::uint64_t doneNow() const { return done_ > doneBefore_ ? done_ - doneBefore_ : 0; }

    std::FILE* stream_;
    bool enabled_;
    Now now_;
    Clock::time_point start_;
    Clock::time_point drawnAt_{};
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    std::uint64_t doneBefore_ = 0;
    std::string label_;
    int drawnPercent_ = -1;
    bool shown_ = false;
    Shown whenShown_;
    bool everShown_ = false;
};

// The bytes done of `total` that a Progress event's percent stands for (a percent outside 0 to
// 100, which a handler may have written, counts as its nearest end).
std::uint64_t bytesAtPercent(std::uint64_t total, int percent);

// 512 B, 1.5 KiB, 12.0 MiB: the binary units people read sizes in.
std::string formatBytes(std::uint64_t bytes);
// 0:04, 1:05:09.
std::string formatDuration(std::chrono::seconds duration);
// 0.4 s, 12.5 s under a minute; 1:05 and on as formatDuration.
std::string formatElapsed(std::chrono::duration<double> elapsed);

}  // namespace tools
