#include "tools/common/ProgressDisplay.h"

#include <algorithm>
#include <cinttypes>

#include "tools/common/Terminal.h"

namespace tools {
namespace {

using namespace std::chrono_literals;

constexpr int kBarWidth = 20;
constexpr auto kRedrawInterval = 200ms;
// A rate measured over less time than this says more about start-up than about the work.
constexpr auto kRateSettles = 500ms;
constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

// Rounds down, so 9999 of 1000000 is still 0. Multiplying as a double avoids the overflow that 100
// * done could meet in 64 bits.
int percentOf(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0;
    return static_cast<int>(std::min(100.0, 100.0 * static_cast<double>(done) / total));
}

// Needs a percent from 0 to 100, as a negative count would become a huge size. 33 gives 33 * 20 /
// 100 = 6 hashes and 14 dots.
std::string bar(int percent) {
    const int filled = percent * kBarWidth / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "]";
}

}  // namespace

std::uint64_t bytesAtPercent(std::uint64_t total, int percent) {
    return total * static_cast<std::uint64_t>(std::clamp(percent, 0, 100)) / 100;
}

std::string formatBytes(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The bound on the unit stops at EiB: the largest 64-bit count is divided six times and prints
    // as 16.0 EiB.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string formatDuration(std::chrono::seconds duration) {
    // A negative duration shows as 0:00. 3909 seconds split into 1, 5 and 9, printed as 1:05:09.
    const auto total = std::max<std::int64_t>(0, duration.count());
    const std::int64_t hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    char text[40];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, hours, minutes,
                      seconds);
    else
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, minutes, seconds);
    return text;
}

std::string formatElapsed(std::chrono::duration<double> elapsed) {
    if (elapsed >= 60s) return formatDuration(std::chrono::round<std::chrono::seconds>(elapsed));
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::max(0.0, elapsed.count()));
    return text;
}

ProgressDisplay::ProgressDisplay(std::FILE* stream, bool enabled, Now now, Shown shown)
    : stream_(stream), enabled_(enabled), now_(std::move(now)), start_(now_()), whenShown_(shown) {}

ProgressDisplay ProgressDisplay::onStandardError() {
    return ProgressDisplay(stderr, isTerminal(stderr));
}

ProgressDisplay ProgressDisplay::onStandardErrorApartFrom(std::FILE* output) {
    return ProgressDisplay(stderr, isTerminal(stderr) && !(output && sameTerminal(output, stderr)),
                           &Clock::now, Shown::WhenLasting);
}

bool ProgressDisplay::lasting() const {
    return whenShown_ == Shown::Always || everShown_ || total_ >= kLargeTotal ||
           now_() - start_ >= kLastingAfter;
}

void ProgressDisplay::update(std::uint64_t done) {
    done_ = total_ ? std::min(done, total_) : done;
    if (!enabled_ || !lasting()) return;
    const bool percentMoved = percentOf(done_, total_) != drawnPercent_;
    if (percentMoved || !shown_ || now_() - drawnAt_ >= kRedrawInterval) draw(false);
}

void ProgressDisplay::setLabel(std::string label) {
    if (label == label_) return;
    label_ = std::move(label);
    drawnPercent_ = -1;
}

void ProgressDisplay::clear() {
    if (!enabled_ || !shown_) return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    shown_ = false;
}

void ProgressDisplay::finish() {
    if (!enabled_ || !lasting()) return;
    if (total_) done_ = total_;
    draw(true);
    std::fputc('\n', stream_);
    std::fflush(stream_);
    shown_ = false;
    drawnPercent_ = -1;
}

void ProgressDisplay::restart() {
    start_ = now_();
    drawnAt_ = {};
    doneBefore_ = 0;
}

std::string ProgressDisplay::summary() const {
    const std::chrono::duration<double> elapsed = now_() - start_;
    std::string line = formatBytes(done_);
    if (done_ >= 1024) line += " (" + std::to_string(done_) + " bytes)";
    line += " in " + formatElapsed(elapsed);
    if (elapsed.count() > 0)
        line += ", " + formatBytes(static_cast<std::uint64_t>(doneNow() / elapsed.count())) + "/s";
    return line;
}

void ProgressDisplay::draw(bool finished) {
    const auto now = now_();
    const auto elapsed = now - start_;
    std::string line = "\r";
    if (!label_.empty()) line += label_ + "  ";
    if (total_) {
        const int percent = finished ? 100 : percentOf(done_, total_);
        drawnPercent_ = percent;
        char shownPercent[8];
        std::snprintf(shownPercent, sizeof shownPercent, "%3d%%", percent);
        line += bar(percent) + "  " + formatBytes(done_) + " / " + formatBytes(total_) + "  " +
                shownPercent;
    } else {
        line += formatBytes(done_);
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const bool rateKnown = (finished || elapsed >= kRateSettles) && seconds > 0 && doneNow() > 0;
    const double rate = rateKnown ? doneNow() / seconds : 0;
    line += "   " + (rateKnown ? formatBytes(static_cast<std::uint64_t>(rate)) + "/s" : "--/s");
    if (finished) {
        line += "   in " + formatDuration(std::chrono::round<std::chrono::seconds>(elapsed));
    } else if (total_) {
        const std::string left =
            rateKnown ? formatDuration(std::chrono::seconds(
                            static_cast<std::int64_t>((total_ - done_) / rate + 0.5)))
                      : "--:--";
        line += "   " + left + " left";
    }
    line += "\033[K";  // what an earlier, longer line left beyond this one
    std::fputs(line.c_str(), stream_);
    std::fflush(stream_);
    drawnAt_ = now;
    shown_ = true;
    everShown_ = true;
}

}  // namespace tools
