#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A program of the build (a command, a test peer) in a process of its own, with what it writes
// collected as it comes, so that a receiver and a sender can run side by side with the test in
// between. Nothing of it waits on an event loop: a test whose controls run in its own process
// starts its children before them or waits for its children only when the controls are done.
namespace platform::testing {

class ChildProcess {
public:
    enum class Streams {
        Pipes,     // standard output and standard error each on a pipe of its own
        Terminal,  // all three on a new pseudo-terminal (what a person running it sees)
    };

    // environment: NAME=VALUE entries that the program sees in place of the test's own.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 Streams streams = Streams::Pipes, const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The port of a listening program's first line, "listening on PORT"; 0 when it did not come
    // in time.
    int listeningPort(std::chrono::milliseconds within = std::chrono::seconds(20));
    // The exit status once the program ended, or -1 when it did not end in time (it is then
    // killed); 128 + the signal when a signal ended it.
    int wait(std::chrono::milliseconds within = std::chrono::seconds(30));
    void signal(int number);
    pid_t pid() const { return pid_; }
    // Keys typed on the terminal of Streams::Terminal ("\x04" for the end of input).
    void type(const std::string& keys);
    // Whether out() holds text within the time (at once when it does already).
    bool waitForOut(const std::string& text,
                    std::chrono::milliseconds within = std::chrono::seconds(20));

    // Everything written so far (on a terminal, both streams are in out()).
    std::string out() const;
    std::string err() const;

private:
    void collect(int fd, std::string& into);

    pid_t pid_ = -1;
    int terminal_ = -1;  // the pseudo-terminal's side of the test, kept open for type()
    bool reaped_ = false;
    int status_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::string out_, err_;
    std::vector<std::thread> readers_;
};

}  // namespace platform::testing
