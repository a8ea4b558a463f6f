#pragma once

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace skiffline {

// While it lives, a SIGPIPE that this thread raises by writing to a connection the peer has
// dropped is held back, and taken back before the thread's mask is restored: for the system calls
// that take no MSG_NOSIGNAL (sendfile), so that a host that does not ignore the signal is not
// ended by a receiver that went away. A SIGPIPE that was pending already is left for its owner.
class SigpipeHeld final {
public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &before_) == 0;
        wasPending_ = !blocked_ || pending();
    }
    ~SigpipeHeld() {
        if (!blocked_) return;
        const int error = errno;  // the caller's, from the call held
        if (!wasPending_ && pending()) {
            const timespec now{};
            while (::sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        errno = error;
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    static bool pending() {
        sigset_t set;
        return ::sigpending(&set) == 0 && sigismember(&set, SIGPIPE) == 1;
    }

    sigset_t pipe_{};
    sigset_t before_{};
    bool blocked_ = false;
    bool wasPending_ = false;
};

}  // namespace skiffline
