#pragma once

#include <map>
#include <string>
#include <vector>

namespace ravelin::testing {

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended the program
    std::string out;
    std::string err;
};

struct Launch {
    std::vector<std::string> args;           // after the program name
    std::string input;                       // standard input
    std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
};

// Runs the ravelin program with pipes for its three standard streams.
Outcome runRavelin(const Launch& launch);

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
