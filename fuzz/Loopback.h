#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "brevant/ErrorReportId.h"
#include "fuzz/Folder.h"
#include "fuzz/FuzzInput.h"
#include "platform/testing/Loopback.h"
#include "platform/testing/RecordingErrorReport.h"

// What the transfer targets share: one application and a recording error-report component for
// the process, a peer that speaks raw bytes over a loopback connection, and the event loop run
// for a bounded time.
namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

inline void ensureApplication() {
    static const bool made = [] {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        return true;
    }();
    (void)made;
}

// Reports asked for since the last clear; the controls keep the component they first made.
inline platform::testing::RecordingErrorReport::Journal& reports() {
    static const auto journal =
        platform::testing::RecordingErrorReport::install(std::string(brevant::kErrorReportProgId));
    return *journal;
}

// Runs the event loop until the condition holds or the time is up.
inline bool pumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Lets what is under way settle: a few turns of the event loop.
inline void settle(int turns = 4) {
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// One end of a loopback connection, non-blocking, that sends and collects raw bytes.
class RawPeer {
public:
    RawPeer() = default;
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    ~RawPeer() {
        close();
        if (listener_ >= 0) ::close(listener_);
    }

    // Listens on 127.0.0.1 and a port of the system's choosing; returns the port.
    int listen() {
        listener_ = platform::testing::listeningSocket(SOCK_NONBLOCK);
        return platform::testing::portOf(listener_);
    }
    bool accepted() {
        if (fd_ >= 0) return true;
        fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd_ >= 0) platform::testing::noDelay(fd_);
        return fd_ >= 0;
    }
    // Non-blocking and waited for: libFuzzer's timeout alarm interrupts a blocking connect
    // every few hundred thousand inputs.
    bool connect(int port) {
        fd_ = platform::testing::connectedSocket(port, "127.0.0.1", SOCK_NONBLOCK);
        if (fd_ < 0) return false;
        platform::testing::noDelay(fd_);
        return true;
    }

    // Sends all of it (the loopback takes small pieces at once), collecting what comes back
    // meanwhile; false when the connection is gone.
    bool send(const Bytes& bytes) {
        std::size_t done = 0;
        QElapsedTimer clock;
        clock.start();
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            else if (clock.elapsed() > 2000)
                return false;
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            collect();
        }
        return true;
    }
    // Everything that has arrived so far.
    const Bytes& received() {
        collect();
        return received_;
    }
    bool closedByOther() {
        collect();
        return closed_;
    }
    // Closed with a reset: a target makes a connection for every input, and closed connections
    // that wait out their time would use up the loopback's ports within a minute.
    void close() {
        if (fd_ < 0) return;
        platform::testing::resetOnClose(fd_);
        ::close(fd_);
        fd_ = -1;
    }

private:
    void collect() {
        if (fd_ < 0) return;
        std::uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received_.insert(received_.end(), buffer, buffer + n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
            return;
        }
    }

    int fd_ = -1;
    int listener_ = -1;
    Bytes received_;
    bool closed_ = false;
};

}  // namespace fuzz
