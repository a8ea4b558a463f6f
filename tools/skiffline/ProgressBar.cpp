/*
 * Keeps one status line up to date in place on standard error. The setters store their part of the
 * line and draw() writes it whole, while clear() removes it until the next draw. When standard
 * error is no terminal, the setters and clear() return at once.
 */
#include "tools/skiffline/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/text/Unicode.h"
#include "transfer/Transfer.h"

namespace skiffline::cli {
namespace {
constexpr int kWidth = 30;
}

ProgressBar::ProgressBar() : enabled_(::isatty(STDERR_FILENO) == 1) {}

void ProgressBar::setProgress(std::int32_t percent, const std::u16string& bytes) {
    if (!enabled_) return;
    // Compared before percent_ is overwritten. New byte text alone does not redraw; it appears
    // with the next change of percent or rate.
    const bool changed = percent != percent_ || !shown_;
    percent_ = std::clamp(percent, 0, 100);
    bytes_ = platform::text::toUtf8(bytes);
    if (changed) draw();
}

void ProgressBar::setRate(std::int32_t bytesPerSecond) {
    if (!enabled_) return;
    rate_ = platform::text::toUtf8(FormatBytes(bytesPerSecond)) + "/s";
    draw();
}

void ProgressBar::clear() {
    if (!enabled_ || !shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

void ProgressBar::draw() {
    // Rounds down, so 99 percent fills 29 of 30 cells and only 100 fills the bar. The clamp in
    // setProgress() keeps the remainder from going negative.
    const int filled = percent_ * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '-');
    std::fprintf(stderr, "\r\033[K[%s] %3d%%  %s  %s", bar.c_str(), percent_, bytes_.c_str(),
                 rate_.c_str());
    std::fflush(stderr);
    shown_ = true;
}

}  // namespace skiffline::cli
