#pragma once

#include <cstdint>
#include <string>

namespace skiffline::cli {

// The progress line on standard error: drawn only when standard error is a terminal.
class ProgressBar final {
public:
    ProgressBar();

    void setProgress(std::int32_t percent, const std::u16string& bytes);
    // Bytes per second, as the control's BPS counts them.
    void setRate(std::int32_t bytesPerSecond);
    // Takes the line off the screen so that another line can be written; the next update
    // draws it again.
    void clear();

private:
    void draw();

    bool enabled_;
    bool shown_ = false;
    std::int32_t percent_ = 0;
    std::string bytes_;
    std::string rate_;
};

}  // namespace skiffline::cli
