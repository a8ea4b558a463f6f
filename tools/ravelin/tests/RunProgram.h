#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ravelin::testing {

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended the program
    std::string out;
    std::string err;
    long peakKiB = 0;            // the most memory the program held (its peak resident size)
    std::size_t inputTaken = 0;  // how much of the input reached it before it stopped reading
};

struct Launch {
    std::vector<std::string> args;           // after the program name
    std::string input;                       // standard input
    std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
    // The largest file the program may write (RLIMIT_FSIZE), and whether it starts with SIGXFSZ
    // ignored, so that a write past it fails with EFBIG instead of ending the program.
    std::optional<std::uint64_t> fileSizeLimit{};
    bool fileSizeSignalIgnored = false;
};

// Runs the ravelin program with pipes for its three standard streams.
Outcome runRavelin(const Launch& launch);

// Starts it with standard input and output on /dev/null and standard error into `errors`, and
// leaves it running; finish() waits for it and gives its exit status (128 + a signal's number).
pid_t startRavelin(const std::vector<std::string>& args, const std::string& errors);
int finish(pid_t pid);

// Runs it on a new pseudo-terminal, which becomes its controlling terminal and all three of its
// standard streams, except those the redirections name (fd -> file). Whenever the terminal
// output ends with the prompt of `answers`' next entry, that entry's reply is typed. Outcome::out
// holds everything the terminal showed.
struct TerminalLaunch {
    std::vector<std::string> args;
    std::map<int, std::string> redirections;
    std::vector<std::pair<std::string, std::string>> answers;  // prompt, typed reply
};
Outcome runRavelinOnTerminal(const TerminalLaunch& launch);

}  // namespace ravelin::testing
