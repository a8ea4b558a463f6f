#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace ravelin::cli {

bool isTerminal(std::FILE* stream);

// One line typed on the controlling terminal with echo off, its line break dropped; nothing
// when the process has no terminal or the input ended.
std::optional<std::string> readHiddenLine(const char* prompt);

// A bar on a terminal stream, redrawn in place as the percent changes.
class ProgressBar {
public:
    explicit ProgressBar(std::FILE* stream) : stream_(stream) {}
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { finish(); }

    void show(int percent);
    // Ends the bar's line, so what follows starts on a line of its own.
    void finish();

private:
    std::FILE* stream_;
    int shown_ = -1;
};

}  // namespace ravelin::cli
