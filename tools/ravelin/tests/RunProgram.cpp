/*
 * Runs the command as a child process and hands back its exit status, output and peak memory. One
 * path feeds and drains it over three pipes, another plays the user on a pseudo-terminal, and a
 * third starts it in the background and returns its pid at once. All of them take their argument
 * list and the final wait from the same helpers. A pid from startRavelin stays a zombie after its
 * exit until it is passed to finish.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace ravelin::testing {
namespace {

// Bounds the loops that read output; a program killed for exceeding it is reported with status
// 137, that is 128 + SIGKILL (9).
constexpr auto kTimeLimit = std::chrono::seconds(120);

// Merging through a map keeps each name unique: an inherited A=1 with an extra A of 2 gives the
// single string "A=2". The split is at the first '=', so later ones stay in the value. An extra
// can empty a variable but not remove it.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : extra) all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all) out.push_back(k + "=" + v);
    return out;
}

// The result points into the given strings, which must outlive it unchanged. The closing null is
// how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Uses wait4 because it also yields the resource usage of this one child; Linux gives ru_maxrss in
// KiB. An exit code comes back as it is, a death by signal as 128 plus its number, as in a shell.
int waitFor(pid_t pid, long* peakKiB = nullptr) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (peakKiB) *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

std::vector<std::string> commandLine(const std::vector<std::string>& args) {
    std::vector<std::string> argv{RAVELIN_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

Outcome runRavelin(const Launch& launch) {
    int in[2], out[2], err[2];
    // With close-on-exec the program keeps only the copies that dup2 makes on 0, 1 and 2. If it
    // inherited in[1] as well, it would never see the end of its own input.
    check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0,
          "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // A session of its own: without a controlling terminal, nothing can prompt the person
    // running the tests.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    auto argv = commandLine(launch.args);
    auto env = environmentWith(launch.env);
    pid_t pid = 0;
    // What the program inherits from this process at its start, set for that moment only.
    rlimit savedLimit{};
    getrlimit(RLIMIT_FSIZE, &savedLimit);
    // Only the soft limit changes, so the saved value can be put back without privileges.
    if (launch.fileSizeLimit) {
        rlimit limit = savedLimit;
        limit.rlim_cur = static_cast<rlim_t>(*launch.fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // An ignored signal stays ignored across exec. Then a write beyond the limit fails with EFBIG;
    // under the default action the signal ends the program.
    const auto savedSignal = std::signal(SIGXFSZ, launch.fileSizeSignalIgnored ? SIG_IGN : SIG_DFL);
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes,
                                    pointers(argv).data(), pointers(env).data());
    std::signal(SIGXFSZ, savedSignal);
    setrlimit(RLIMIT_FSIZE, &savedLimit);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here: while this process held out[1] or err[1], reading the
    // outputs would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Checked only now, so that a throw leaves the limit and the signal action already restored.
    check(spawned == 0, "posix_spawn");

    // Feed standard input and drain both outputs together, so no pipe fills up and blocks.
    Outcome outcome;
    std::size_t written = 0;
    int inFd = in[1];
    // Closing at once gives the program an immediate end of file. From here on -1 marks a closed
    // descriptor, which poll skips.
    if (launch.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    // A program that exits without reading its input then makes write fail with EPIPE instead of
    // killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int open = 2;
    while (open > 0 || inFd >= 0) {
        // The zeroed revents matter when a signal interrupts poll: nothing looks ready, and the
        // loop simply goes round again.
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        // The one-second timeout lets the deadline be checked even while the program is silent.
        if (poll(fds, 3, 1000) < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hangup can arrive without POLLIN, and it takes a read returning 0 to notice the
            // end and close the descriptor.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --open;
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n =
                write(inFd, launch.input.data() + written, launch.input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // Ends the input both when all is written and when the program has closed its side; in
            // the latter case written stays short of the full size.
            if (n <= 0 || written == launch.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    // Finds something to close only after an early break, and does so before the wait, so a
    // program still writing is not left blocked on a full pipe.
    for (const int fd : {out[0], err[0], inFd}) {
        if (fd >= 0) close(fd);
    }
    // Counts what the pipe accepted, which can exceed what the program actually read.
    outcome.inputTaken = written;
    outcome.status = waitFor(pid, &outcome.peakKiB);
    return outcome;
}

// Standard output is discarded and standard error goes to the named file, emptied first. The
// environment is passed on unchanged.
pid_t startRavelin(const std::vector<std::string>& args, const std::string& errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    auto argv = commandLine(args);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers(argv).data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    check(spawned == 0, "posix_spawn");
    return pid;
}

// Blocks until the program ends, with no time limit, and can be used once per pid, as the wait
// releases it.
int finish(pid_t pid) {
    return waitFor(pid);
}

Outcome runRavelinOnTerminal(const TerminalLaunch& launch) {
    auto argv = commandLine(launch.args);
    // Prepared before the fork, so the child has no list to build before exec.
    auto args = pointers(argv);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    check(pid >= 0, "forkpty");
    if (pid == 0) {
        // Descriptors not listed stay on the terminal. Failures leave through _exit, which skips
        // the exit handlers and buffered output copied from the test process; 127 is the shell's
        // status for a command that could not be run.
        for (const auto& [fd, path] : launch.redirections) {
            const int file =
                open(path.c_str(), fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file < 0 || dup2(file, fd) < 0) _exit(127);
            close(file);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    Outcome outcome;
    std::size_t nextAnswer = 0;
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 1000) < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (!(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has closed the terminal
        outcome.out.append(buffer, static_cast<std::size_t>(n));
        // Answers are used strictly in order, each once the output so far ends with its prompt.
        // Comparing with the accumulated text also matches a prompt split over two reads: "Ke"
        // then "y: " still ends with "Key: ".
        if (nextAnswer < launch.answers.size() &&
            outcome.out.ends_with(launch.answers[nextAnswer].first)) {
            const std::string reply = launch.answers[nextAnswer++].second + "\n";
            check(write(master, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size()),
                  "typing on the terminal");
        }
    }
    // Closing the master hangs up the terminal, so it comes before the wait: a program still
    // reading from it is not left waiting.
    close(master);
    outcome.status = waitFor(pid, &outcome.peakKiB);
    return outcome;
}

}  // namespace ravelin::testing
