#include "tools/common/Terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

namespace tools {
namespace {

// The terminal whose echo the prompt turned off, so a signal can turn it back on.
int echoTerminal = -1;
termios savedSettings{};

void restoreEcho() {
    if (echoTerminal >= 0) tcsetattr(echoTerminal, TCSAFLUSH, &savedSettings);
}

extern "C" void restoreEchoAndDie(int signal) {
    restoreEcho();
    // With the default action back, the raised signal ends the process as if it had never been
    // caught; it stays pending until this handler returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

bool isTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

bool sameTerminal(std::FILE* a, std::FILE* b) {
    struct stat first {
    }, second{};
    return isTerminal(a) && isTerminal(b) && ::fstat(::fileno(a), &first) == 0 &&
           ::fstat(::fileno(b), &second) == 0 && first.st_rdev == second.st_rdev;
}

std::optional<std::string> readHiddenLine(const char* prompt) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return std::nullopt;
    termios settings{};
    const bool canHide = tcgetattr(tty, &settings) == 0;
    struct sigaction previous[3];
    constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    if (canHide) {
        // Saved before the handlers are installed and echo goes off, so a signal finds valid
        // settings to restore.
        savedSettings = settings;
        echoTerminal = tty;
        struct sigaction onSignal {};
        onSignal.sa_handler = restoreEchoAndDie;
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &onSignal, &previous[i]);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Still echoes the line break, so later output starts on a new line.
        settings.c_lflag |= ECHONL;
        tcsetattr(tty, TCSAFLUSH, &settings);
    }
    writeAll(tty, prompt);

    std::string line;
    bool ended = false;
    for (char c;;) {
        const ssize_t n = ::read(tty, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        if (c == '\n') break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();

    if (canHide) {
        restoreEcho();
        echoTerminal = -1;
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
    }
    ::close(tty);
    // An empty line ended by Enter is returned as an empty string; only input that ends with
    // nothing typed gives nullopt.
    if (ended && line.empty()) return std::nullopt;
    return line;
}

}  // namespace tools
