#include "platform/testing/ChildProcess.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace platform::testing {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

int statusOf(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           Streams streams, const std::vector<std::string>& environment) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // The test's environment with the entries given in place of those of their names.
    std::vector<std::string> entries(environment);
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string& given) { return given.starts_with(name); }))
            entries.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    if (streams == Streams::Terminal) {
        int master = -1;
        pid_ = forkpty(&master, nullptr, nullptr, nullptr);
        check(pid_ >= 0, "forkpty");
        if (pid_ == 0) {
            execve(pointers[0], pointers.data(), envp.data());
            _exit(127);
        }
        // The reader closes a copy of its own, so that type() never writes to a number reused.
        check(fcntl(master, F_SETFD, FD_CLOEXEC) == 0, "fcntl");
        terminal_ = master;
        const int reading = fcntl(master, F_DUPFD_CLOEXEC, 0);
        check(reading >= 0, "fcntl");
        readers_.emplace_back([this, reading] { collect(reading, out_); });
        return;
    }
    int out[2], err[2];
    check(pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0, "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // A session of its own: no controlling terminal, and Ctrl-C in the test's terminal does not
    // reach it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const int spawned =
        posix_spawn(&pid_, pointers[0], &actions, &attributes, pointers.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        pid_ = -1;
        check(false, "posix_spawn");
    }
    readers_.emplace_back([this, fd = out[0]] { collect(fd, out_); });
    readers_.emplace_back([this, fd = err[0]] { collect(fd, err_); });
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    for (auto& reader : readers_) reader.join();
    if (terminal_ >= 0) close(terminal_);
}

void ChildProcess::collect(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end, or EIO once the program closed its terminal
        std::lock_guard lock(mutex_);
        into.append(buffer, static_cast<std::size_t>(n));
        arrived_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    arrived_.notify_all();
}

int ChildProcess::listeningPort(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, within, [&] { return out_.find('\n') != std::string::npos; });
    const std::string prefix = "listening on ";
    if (!out_.starts_with(prefix)) return 0;
    return std::atoi(out_.c_str() + prefix.size());
}

int ChildProcess::wait(std::chrono::milliseconds within) {
    if (reaped_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + within;
    int raw = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
            for (auto& reader : readers_) reader.join();
            readers_.clear();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reaped_ = true;
    status_ = statusOf(raw);
    // What it wrote last is read to its end.
    for (auto& reader : readers_) reader.join();
    readers_.clear();
    return status_;
}

void ChildProcess::signal(int number) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

void ChildProcess::type(const std::string& keys) {
    check(terminal_ >= 0, "typing without a terminal");
    std::string_view left = keys;
    while (!left.empty()) {
        const ssize_t n = write(terminal_, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        check(n > 0, "write to the terminal");
        left.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool ChildProcess::waitForOut(const std::string& text, std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, within, [&] { return out_.find(text) != std::string::npos; });
}

std::string ChildProcess::out() const {
    std::lock_guard lock(mutex_);
    return out_;
}

std::string ChildProcess::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

}  // namespace platform::testing
