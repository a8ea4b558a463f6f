#pragma once

#include <poll.h>
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "brevant/ErrorReportId.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/RawPeer.h"
#include "platform/testing/RecordingErrorReport.h"
#include "platform/testing/ScratchFolder.h"

namespace skiffline::testing {

using Bytes = std::vector<std::uint8_t>;
using platform::testing::RecordingErrorReport;

// How a raw peer waits for its socket here: by running the event loop until the socket is
// ready, something else happened or the time is up, so that the controls in this process go on
// meanwhile.
inline void eventLoopWait(int fd, short events, int ms) {
    QSocketNotifier ready(fd, events & POLLOUT ? QSocketNotifier::Write : QSocketNotifier::Read);
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One application object for the whole test process (widgets need the GUI kind), on Qt's
// offscreen platform also when the suite is run without CTest; raw peers wait on its loop.
inline void ensureApplication() {
    platform::testing::setSocketWait(eventLoopWait);
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "transfer_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The recording error-report component, registered before the library's first use of its
// error-report object (which keeps the instance it made for the rest of the thread's life).
inline RecordingErrorReport::Journal& journal() {
    static const auto recorded =
        RecordingErrorReport::install(std::string(brevant::kErrorReportProgId));
    return *recorded;
}
inline void clearJournal() {
    auto& j = journal();
    j.pending.clear();
    j.reports.clear();
}

// Runs the event loop until the condition holds or the time is up. Socket events wake it at
// once; the timer only makes sure the condition is looked at when nothing else happens.
inline bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(5);
    while (!condition()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Seeded bytes, the same on every machine.
using platform::testing::randomBytes;

// Scratch folders below the build's own, and whole files read and written.
using platform::testing::readFile;
using platform::testing::ScratchFolder;
using platform::testing::writeFile;

// Qt's own SHA-256 of bytes in hexadecimal, a reference apart from the library's.
inline std::string sha256Hex(const Bytes& bytes) {
    return QCryptographicHash::hash(
               QByteArrayView(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
               QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

inline std::u16string u16(const std::filesystem::path& p) {
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
}

}  // namespace skiffline::testing
