#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "brevant/ErrorReportId.h"
#include "fuzz/Folder.h"
#include "fuzz/FuzzInput.h"
#include "platform/testing/RawPeer.h"
#include "platform/testing/RecordingErrorReport.h"

// What the transfer targets share: one application and a recording error-report component for
// the process, the raw peer of the tests over a loopback connection, and the event loop run
// for a bounded time.
namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// A turn of the event loop, so that the control in this process goes on while a raw peer waits.
inline void turnEventLoop(int, short, int) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

inline void ensureApplication() {
    static const bool made = [] {
        platform::testing::setSocketWait(turnEventLoop);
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

// The raw peer of the tests, its waits taking turns of the event loop (ensureApplication sets
// that), and what it received as the targets' bytes.
using platform::testing::RawListener;
using platform::testing::RawPeer;

inline Bytes received(RawPeer& peer) {
    const std::string& bytes = peer.arrived();
    return Bytes(bytes.begin(), bytes.end());
}
inline bool send(RawPeer& peer, const Bytes& bytes) {
    return peer.send(platform::testing::bytesOf(bytes), std::chrono::seconds(2));
}

}  // namespace fuzz
