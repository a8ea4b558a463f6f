#pragma once

#include <gtest/gtest.h>

#include <QLocale>
#include <filesystem>
#include <optional>

#include "transfer/FileIN.h"
#include "transfer/FileOUT.h"
#include "transfer/Protocol.h"
#include "transfer/tests/ControlsSupport.h"

// A FileIN and a FileOUT in the test process, and hand-driven raw peers for either.
namespace skiffline {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytesOf;
using testing::contains;
using testing::EventLog;
using testing::occurrences;
using testing::RawListener;
using testing::RawPeer;
using testing::repeated;
using testing::sha256Hex;
using testing::u16;
using testing::waitFor;
using testing::wire;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

inline constexpr std::int16_t kClosed = 0, kListening = 2, kConnected = 7, kClosing = 8, kError = 9;

inline std::int16_t stateOf(platform::Dispatch& control) {
    return control.invoke("GetState", platform::MemberKind::Method, {}).toI16();
}

// Made before the controls: they hand their settings to the error-report component when they
// are created, so the recording one must already be there.
struct RecordingFirst {
    RecordingFirst() {
        testing::ensureApplication();
        testing::clearJournal();
    }
};

// A FileIN and a FileOUT in this process, talking over loopback.
class Controls : public ::testing::Test, private RecordingFirst {
protected:
    Controls() {
        QLocale::setDefault(QLocale::c());
        fs::create_directories(receiveFolder());
        inLog.attach(in);
        outLog.attach(out);
    }

    fs::path receiveFolder() const { return dir / "receive"; }
    fs::path source() const { return dir / "source.bin"; }

    // For one case of a table: the receiver listening again, with nothing recorded yet.
    void listenAfresh() {
        inLog.entries.clear();
        testing::clearJournal();
        listen();
    }
    void listen() {
        in.setLocalFolder(u16(receiveFolder()));
        in.setLocalIP(u"127.0.0.1");
        in.setLocalPort(0);
        in.Listen();
    }
    void prepareSender(const Bytes& content, std::int16_t packetSize,
                       std::u16string remoteName = u"a.bin") {
        testing::writeFile(source(), content);
        out.setLocalFile(u16(source()));
        out.setRemoteFile(remoteName);
        out.setRemoteIP(u"127.0.0.1");
        out.setPacketSize(packetSize);
    }
    void start(const Bytes& content, std::int16_t packetSize,
               std::u16string remoteName = u"a.bin") {
        listen();
        prepareSender(content, packetSize, std::move(remoteName));
        out.setRemotePort(in.LocalPort());
        out.Connect();
    }
    // The sender's connection on listener, taken as a receiver of the base protocol takes it: a
    // bare greeting, the announcement checked to be `announced`, then the data request. None
    // (and a failure) when the sender did not connect or announced something else.
    std::optional<RawPeer> acceptAsBaseReceiver(RawListener& listener,
                                                const std::string& announced) {
        auto receiver = listener.accept();
        if (!receiver) {
            ADD_FAILURE() << "the sender did not connect";
            return receiver;
        }
        receiver->send(wire("010$"));
        const std::string got = receiver->take(announced.size());
        if (got != announced) {
            ADD_FAILURE() << "the announcement was \"" << got << "\", not \"" << announced << "\"";
            return std::nullopt;
        }
        receiver->send(wire("020$"));
        return receiver;
    }
    // The sender connected to a hand-driven receiver of the base protocol (a bare greeting), with
    // 5000 bytes announced and the first chunk of 1024 taken and not yet acknowledged. None when
    // the sender did not connect or sent something else.
    std::optional<RawPeer> takeFirstChunkOf5000(RawListener& listener) {
        prepareSender(testing::randomBytes(5000, 7), 1028);
        out.setRemotePort(listener.port());
        out.Connect();
        auto receiver = listener.accept();
        if (!receiver) return receiver;
        receiver->send(wire("010$020$"));
        if (receiver->take(15) == wire("010$a.bin$5000$") && receiver->take(1028).size() == 1028)
            return receiver;
        return std::nullopt;
    }
    // A hand-driven sender of this library, connected and past its announcement of size bytes in
    // chunks of chunk.
    void announceAsOurs(RawPeer& sender, std::uint64_t size, std::uint32_t chunk = 1024) {
        ASSERT_EQ(sender.take(kOurGreeting.size()), kOurGreeting);
        const auto a = protocol::announcement(u"a.txt", size, chunk, 4);
        sender.send(bytesOf(a));
        ASSERT_EQ(sender.take(4), wire("020$"));
    }
    const std::string kOurGreeting =
        wire("010$Skiffline/1 window=512 bytes=33554432 confirm=1 digest=sha256 tls=1$");
    bool bothHave(const std::string& entry) {
        return waitFor([&] { return inLog.has(entry) && outLog.has(entry); });
    }

    testing::ScratchFolder dir;
    FileIN in;
    FileOUT out;
    EventLog inLog, outLog;
};

}  // namespace skiffline
