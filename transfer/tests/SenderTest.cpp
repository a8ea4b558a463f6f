// The sender against hand-driven receivers: what it does while its host's handlers run the event
// loop, the window of bytes it keeps in flight, the receiver's word that the file is stored, and a
// time limit that only progress holds off.
#include <chrono>
#include <thread>

#include "transfer/tests/ControlsFixture.h"

namespace skiffline {
namespace {

// The sender's Transfered handler: optionally a host that runs the event loop inside it until an
// outcome (Canceled, SockError) came or a while has passed, as a modal dialog would.
struct PumpingHost {
    bool pumps = false;
    int running = 0;                  // Transfered handlers running now
    int deepest = 0;                  // the most that ever ran at once
    int outcomeInside = -1;           // how many ran when Canceled or SockError was raised
    std::function<void()> inHandler;  // what the receiver does meanwhile
    bool outcome = false;

    void attach(FileOUT& out) {
        out.Transfered.connect([this](std::int32_t&, std::u16string&) {
            deepest = std::max(deepest, ++running);
            if (inHandler) std::exchange(inHandler, nullptr)();
            if (pumps) waitFor([&] { return outcome; }, 3000);
            --running;
        });
        const auto seen = [this] {
            outcome = true;
            outcomeInside = running;
        };
        out.Canceled.connect(seen);
        out.SockError.connect([seen](std::u16string&) { seen(); });
    }
};

struct CancelCase {
    const char* name;
    // What the base receiver does once it has the first chunk, from inside the sender's handler.
    std::function<void(RawPeer&, FileOUT&)> act;
    const char* outcome;
    const char* receiverGets;  // what the receiver takes after the first chunk
};

// One table, with and without a pumping handler: every way a transfer to a base receiver stops
// in the middle ends in one outcome, raised inside the handler when that handler pumps, and no
// chunk goes after it.
TEST_F(Controls, SenderStopsAtOnceWhateverItsHandlerDoes) {
    const std::string closed =
        "SockError 10053 : The remote host closed the connection before the transfer was complete";
    const CancelCase cases[] = {
        {"040§", [](RawPeer& r, FileOUT&) { r.send(wire("040$")); }, "Canceled", ""},
        {"040§, then a close",
         [](RawPeer& r, FileOUT&) {
             r.send(wire("040$"));
             r.close();
         },
         "Canceled", ""},
        {"an acknowledgement and 040§ in one segment",
         [](RawPeer& r, FileOUT&) { r.send(wire("999$040$")); }, "Canceled", ""},
        {"a close", [](RawPeer& r, FileOUT&) { r.close(); }, closed.c_str(), ""},
        {"the host cancels from a timer",
         [](RawPeer&, FileOUT& out) { QTimer::singleShot(0, [&out] { out.Cancel(); }); },
         "Canceled", "040$"},
    };
    for (const bool pumps : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pumps ? ", pumping" : ""));
            outLog.entries.clear();
            out.Disconnect();
            FileOUT sender;
            EventLog log;
            log.attach(sender);
            PumpingHost host;
            host.pumps = pumps;
            host.attach(sender);
            RawListener listener;
            std::optional<RawPeer> receiver;
            testing::writeFile(source(), testing::randomBytes(5000, 7));
            sender.setLocalFile(u16(source()));
            sender.setRemoteFile(u"a.bin");
            sender.setRemoteIP(u"127.0.0.1");
            sender.setPacketSize(1028);
            sender.setRemotePort(listener.port());
            host.inHandler = [&] {
                ASSERT_EQ(receiver->take(1028).size(), 1028u);
                c.act(*receiver, sender);
            };
            sender.Connect();
            receiver = acceptAsBaseReceiver(listener, wire("010$a.bin$5000$"));
            ASSERT_TRUE(receiver);
            ASSERT_TRUE(waitFor([&] { return host.outcome && host.running == 0; }));
            EXPECT_EQ(log.entries,
                      (Strings{"Connected", "Transfered 20 1.0 kb / 4.9 kb", c.outcome}));
            EXPECT_EQ(host.outcomeInside, pumps ? 1 : 0) << "raised inside the pumping handler";
            EXPECT_EQ(host.deepest, 1);
            EXPECT_EQ(receiver->take(64, 200ms), wire(c.receiverGets)) << "no chunk after the end";
            EXPECT_TRUE(testing::journal().reports.empty());
        }
    }
}

// An acknowledgement that comes while the handler pumps is counted there, but the next chunk,
// and its Transfered, wait until the handler has returned: the events never nest.
TEST_F(Controls, SenderCountsAcknowledgementsInsideItsHandlerAndGoesOnAfterIt) {
    RawListener listener;
    std::optional<RawPeer> receiver;
    const Bytes content = testing::randomBytes(3000, 8);
    prepareSender(content, 1028);
    int running = 0, deepest = 0, handled = 0;
    bool quietWhileHandling = true;
    std::string chunks;
    const int sizes[] = {1028, 1028, 956};
    out.Transfered.connect([&](std::int32_t&, std::u16string&) {
        deepest = std::max(deepest, ++running);
        chunks += receiver->take(sizes[std::min(handled++, 2)]);  // the chunk just sent
        receiver->send(wire("999$"));
        // Long enough for the acknowledgement to arrive; nothing may leave meanwhile.
        const std::string during = receiver->take(1, 150ms);
        quietWhileHandling = quietWhileHandling && during.empty();
        chunks += during;
        --running;
    });
    out.setRemotePort(listener.port());
    out.Connect();
    receiver = acceptAsBaseReceiver(listener, wire("010$a.bin$3000$"));
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(waitFor([&] { return outLog.has("FileComplete"); }));
    chunks += receiver->take(4);
    EXPECT_EQ(chunks, wire("020$", Bytes(content.begin(), content.begin() + 1024)) +
                          wire("020$", Bytes(content.begin() + 1024, content.begin() + 2048)) +
                          wire("020$", Bytes(content.begin() + 2048, content.end())) +
                          wire("030$"));
    EXPECT_TRUE(quietWhileHandling);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "Transfered 34 1.0 kb / 2.9 kb",
                                       "Transfered 68 2.0 kb / 2.9 kb",
                                       "Transfered 100 2.9 kb / 2.9 kb", "FileComplete"}));
}

// --- the window of bytes ----------------------------------------------------------------------

struct WindowCase {
    const char* greeting;  // the receiver's field
    std::int16_t packetSize;
    int inFlight;  // chunks the sender keeps unacknowledged
};

TEST_F(Controls, TheReceiversWindowOfBytesBoundsWhatIsInFlight) {
    const WindowCase cases[] = {
        {"Skiffline/1 bytes=5000", 1028, 4},
        {"Skiffline/1 bytes=5000", 2052, 2},
        {"Skiffline/1 window=512 bytes=5000", 1028, 4},  // bytes win over chunks
        {"Skiffline/1 bytes=100", 1028, 1},              // one chunk always goes
        {"Skiffline/1 window=3", 1028, 3},               // a receiver that predates bytes=
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.greeting) + " PacketSize " + std::to_string(c.packetSize));
        outLog.entries.clear();
        out.Disconnect();
        RawListener listener;
        std::optional<RawPeer> receiver;
        const std::size_t chunk = static_cast<std::size_t>(c.packetSize) - 4;
        const Bytes content = testing::randomBytes(8 * chunk, 13);
        prepareSender(content, c.packetSize, u"a.txt");
        out.setRemotePort(listener.port());
        out.Connect();
        receiver = listener.accept();
        ASSERT_TRUE(receiver);
        receiver->send(wire("010$") + wire(c.greeting) + wire("$020$"));
        const auto announced =
            protocol::announcement(u"a.txt", content.size(), static_cast<std::uint32_t>(chunk),
                                   static_cast<std::uint32_t>(c.inFlight), {}, false, true);
        EXPECT_EQ(receiver->take(announced.size()), bytesOf(announced));
        std::string chunks = receiver->take(c.inFlight * c.packetSize);
        EXPECT_EQ(chunks.size(), c.inFlight * c.packetSize);
        EXPECT_TRUE(receiver->quietFor(100ms)) << "no more than the window";
        // Each acknowledgement lets exactly one more chunk go.
        for (int acked = 0; acked < 8; ++acked) {
            receiver->send(wire("999$"));
            if (acked + c.inFlight < 8) chunks += receiver->take(c.packetSize);
        }
        EXPECT_EQ(receiver->take(4), wire("030$"));
        EXPECT_TRUE(waitFor([&] { return outLog.has("FileComplete"); }));
        std::string expected;
        for (std::size_t i = 0; i < 8; ++i)
            expected +=
                wire("020$", Bytes(content.begin() + static_cast<std::ptrdiff_t>(i * chunk),
                                   content.begin() + static_cast<std::ptrdiff_t>((i + 1) * chunk)));
        EXPECT_EQ(chunks, expected);
    }
}

// A cancel in the middle of a full window stops the sender at once: nothing more leaves, whatever
// acknowledgements still come.
TEST_F(Controls, ACancelInTheMiddleOfTheWindowStopsTheSender) {
    RawListener listener;
    std::optional<RawPeer> receiver;
    prepareSender(testing::randomBytes(20 * 1024, 15), 1028);
    out.setRemotePort(listener.port());
    out.Connect();
    receiver = listener.accept();
    ASSERT_TRUE(receiver);
    receiver->send(wire("010$Skiffline/1 bytes=5000$020$"));
    receiver->take(protocol::announcement(u"a.bin", 20 * 1024, 1024, 4, {}, false, true).size());
    ASSERT_EQ(receiver->take(4 * 1028).size(), 4 * 1028);
    receiver->send(wire("999$040$Skiffline/1 reason=failed text=61 : Disk full$999$999$"));
    ASSERT_TRUE(waitFor([&] { return outLog.has("Canceled"); }));
    EXPECT_TRUE(receiver->quietFor(200ms)) << "not even for the acknowledgement before the cancel";
    EXPECT_EQ(outLog.count("Canceled"), 1u);
    EXPECT_EQ(out.CancelCode(), u"failed");
    EXPECT_EQ(out.CancelText(), u"61 : Disk full");
}

// Between two controls the window holds many chunks, and a sender that cancels halfway leaves the
// receiver with no byte it did not send before the cancel.
TEST_F(Controls, NothingSentAfterTheSendersCancelIsWritten) {
    std::uint64_t sentAtCancel = 0;
    int transfered = 0;
    out.Transfered.connect([&](std::int32_t&, std::u16string&) {
        if (++transfered == 50) {
            // What went on the wire by now: whole data messages, maybe more than 50 of them.
            sentAtCancel = static_cast<std::uint64_t>(out.BPS()) / 1028 * 1024;
            out.Cancel();
        }
    });
    start(testing::randomBytes(100 * 1024, 16), 1028);
    ASSERT_TRUE(bothHave("Canceled"));
    const auto written = fs::file_size(receiveFolder() / "a.bin.part");
    EXPECT_LE(written, sentAtCancel);
    EXPECT_EQ(written % 1024, 0u) << "whole chunks only";
    EXPECT_FALSE(outLog.has("FileComplete"));
}

// --- the receiver's word that the file is stored -----------------------------------------------

TEST_F(Controls, TheSenderCompletesOnlyOnceTheFileIsStored) {
    const Bytes content = testing::randomBytes(5000, 17);
    bool storedAtComplete = false;
    out.FileComplete.connect([&] {
        storedAtComplete = fs::exists(receiveFolder() / "a.bin") &&
                           testing::readFile(receiveFolder() / "a.bin") == content &&
                           !fs::exists(receiveFolder() / "a.bin.part");
    });
    start(content, 1028);
    ASSERT_TRUE(bothHave("FileComplete"));
    EXPECT_TRUE(storedAtComplete);
    EXPECT_EQ(inLog.entries.back(), "FileComplete");
    EXPECT_TRUE(testing::journal().reports.empty());
}

// The rename at the end fails: a folder now stands at the name. The sender hears why.
TEST_F(Controls, ASenderWhoseFileCouldNotBeStoredGetsTheReceiversReason) {
    in.Transfered.connect([&](std::int32_t& percent, std::u16string&) {
        if (percent != 100) return;
        fs::create_directories(receiveFolder() / "a.bin" / "inside");
    });
    start(testing::randomBytes(3000, 18), 1028);
    ASSERT_TRUE(
        waitFor([&] { return outLog.hasPrefix("SockError") && inLog.hasPrefix("SockError"); }));
    const std::string receiverSays = inLog.entries.back();
    EXPECT_EQ(outLog.entries.back(), receiverSays);
    EXPECT_EQ(out.CancelCode(), u"failed");
    EXPECT_EQ("SockError " + platform::text::toUtf8(out.CancelText()), receiverSays);
    EXPECT_FALSE(outLog.has("FileComplete"));
    EXPECT_FALSE(outLog.has("Canceled"));
    EXPECT_TRUE(fs::is_directory(receiveFolder() / "a.bin"));
}

struct EndCase {
    const char* name;
    const char* greeting;  // after 010§
    std::uint32_t window;  // the chunks the sender then keeps in flight
    const char* answer;    // what the receiver sends after the sender's 030§
    const char* outcome;   // the sender's last event; HEX stands for the file's digest
    bool digest = false;   // the sender sends its digest with its end of file
    bool verified = false;
};

// HEX in text, as the digest of content.
std::string withDigest(std::string text, const Bytes& content) {
    const std::string hex = sha256Hex(content);
    for (std::size_t at; (at = text.find("HEX")) != std::string::npos;) text.replace(at, 3, hex);
    return text;
}

// What the receiver answers the end of file with, and what the sender makes of it; a receiver
// that did not offer to confirm is not waited for.
TEST_F(Controls, TheEndOfFileAndTheReceiversAnswer) {
    const EndCase cases[] = {
        {"stored", "Skiffline/1 bytes=5000 confirm=1$", 4, "030$", "FileComplete"},
        {"not stored, with the reason", "Skiffline/1 bytes=5000 confirm=1$", 4,
         "040$Skiffline/1 reason=failed text=58 : File already exists$",
         "SockError 58 : File already exists"},
        {"not stored, no reason", "Skiffline/1 bytes=5000 confirm=1$", 4, "040$",
         "SockError -2147221504 : The receiver could not store the file"},
        {"the receiving host cancelled first", "Skiffline/1 bytes=5000 confirm=1$", 4,
         "040$Skiffline/1 reason=cancelled text=the receiving host cancelled the transfer$",
         "Canceled"},
        {"gone", "Skiffline/1 bytes=5000 confirm=1$", 4, "",
         "SockError 10053 : The remote host closed the connection before the transfer was "
         "complete"},
        {"a receiver that does not confirm", "Skiffline/1 window=512$", 512, nullptr,
         "FileComplete"},
        {"a base receiver", "", 0, nullptr, "FileComplete"},
        {"a receiver that checks the copy", "Skiffline/1 bytes=5000 confirm=1 digest=sha256$", 4,
         "030$Skiffline/1 sha256=HEX$", "FileComplete", true, true},
        {"a copy the receiver found corrupt", "Skiffline/1 bytes=5000 confirm=1 digest=sha256$", 4,
         "040$Skiffline/1 reason=corrupt text=-2147221504 : The copy does not match$",
         "SockError -2147221504 : The copy does not match", true},
        {"a receiver that stored another copy", "Skiffline/1 bytes=5000 confirm=1 digest=sha256$",
         4,
         "030$Skiffline/1 sha256=00000000000000000000000000000000000000000000000000000000000000"
         "00$",
         "SockError -2147221504 : The copy does not match the sender's file: the receiver stored "
         "a copy whose digest is not HEX",
         true},
        {"a receiver's word without its digest", "Skiffline/1 bytes=5000 confirm=1 digest=sha256$",
         4, "030$999$",
         "SockError -2147221504 : Protocol failure: the receiver's word that the file is stored "
         "came without its digest",
         true},
        {"a digest of another name", "Skiffline/1 bytes=5000 confirm=1 digest=md5$", 4, "030$",
         "FileComplete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outLog.entries.clear();
        out.Disconnect();
        RawListener listener;
        std::optional<RawPeer> receiver;
        const Bytes content(1500, 3);
        prepareSender(content, 1028, u"a.txt");
        out.setRemotePort(listener.port());
        out.Connect();
        receiver = listener.accept();
        ASSERT_TRUE(receiver);
        receiver->send(wire("010$") + wire(c.greeting) + wire("020$"));
        const auto announced =
            c.window ? protocol::announcement(u"a.txt", 1500, 1024, c.window, {}, c.digest, true)
                     : protocol::announcement(u"a.txt", 1500);
        EXPECT_EQ(receiver->take(announced.size()), bytesOf(announced));
        ASSERT_EQ(receiver->take(1028).size(), 1028u);
        receiver->send(wire("999$"));
        ASSERT_EQ(receiver->take(480).size(), 480u);
        receiver->send(wire("999$"));
        const std::string end = wire(c.digest ? withDigest("030$Skiffline/1 sha256=HEX$", content)
                                              : std::string("030$"));
        EXPECT_EQ(receiver->take(end.size()), end);
        if (c.answer) {
            EXPECT_TRUE(receiver->quietFor(100ms));
            EXPECT_FALSE(outLog.has("FileComplete")) << "not before the receiver's word";
            if (*c.answer) {
                receiver->send(wire(withDigest(c.answer, content)));
            } else {
                receiver->close();
            }
        }
        ASSERT_TRUE(waitFor([&] { return outLog.entries.size() == 4; }));
        EXPECT_EQ(outLog.entries.back(), withDigest(c.outcome, content));
        EXPECT_EQ(out.verified(), c.verified);
        EXPECT_EQ(out.digest().empty(), !c.digest);
        QTest::qWait(20);
        EXPECT_EQ(outLog.entries.size(), 4u) << "one outcome";
    }
}

// --- the time limit counts progress --------------------------------------------------------------

struct Stall {
    const char* name;
    std::string every;  // what the receiver sends, every interval, after the first chunk
    int intervalMs;
    bool givesUp;
};

TEST_F(Controls, OnlyProgressHoldsOffTheSendersTimeLimit) {
    std::string flood;
    for (int i = 0; i < 1000; ++i) flood += wire("777$");
    const Stall cases[] = {
        {"a code to pass over now and then", wire("777$"), 100, true},
        {"a flood of codes to pass over", flood, 10, true},
        {"an acknowledgement now and then", wire("999$"), 150, false},
    };
    out.setTimeLimit(400);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outLog.entries.clear();
        out.Disconnect();
        RawListener listener;
        std::optional<RawPeer> receiver;
        prepareSender(Bytes(8 * 1024, 4), 1028);
        out.setRemotePort(listener.port());
        out.Connect();
        receiver = listener.accept();
        ASSERT_TRUE(receiver);
        receiver->send(wire("010$020$"));
        receiver->take(15);
        QTimer every;
        QObject::connect(&every, &QTimer::timeout, [&] { receiver->send(c.every); });
        every.start(c.intervalMs);
        ASSERT_TRUE(waitFor(
            [&] { return outLog.has("FileComplete") || outLog.hasPrefix("SockError"); }, 20000));
        every.stop();
        if (c.givesUp) {
            EXPECT_EQ(outLog.entries.back(),
                      "SockError 10060 : The time limit of 400 ms ran out: nothing from the "
                      "receiver moved the transfer on while waiting for an acknowledgement");
        }
        EXPECT_EQ(outLog.has("FileComplete"), !c.givesUp);
    }
}

// The limit runs only while the receiver owes an answer: a host whose handler takes longer than
// the limit, with every chunk sent acknowledged meanwhile, is no reason to give up, and the limit
// starts afresh with the next chunk.
TEST_F(Controls, TheSendersLimitWaitsWhileItsOwnHostIsBusy) {
    for (const bool pumps : {false, true}) {
        SCOPED_TRACE(pumps ? "pumping" : "blocking");
        outLog.entries.clear();
        out.Disconnect();
        RawListener listener;
        std::optional<RawPeer> receiver;
        prepareSender(Bytes(2000, 5), 1028);
        out.setTimeLimit(200);
        bool first = true;
        const auto connection = out.Transfered.connect([&](std::int32_t&, std::u16string&) {
            if (!std::exchange(first, false)) return;
            receiver->send(wire("999$"));
            if (pumps) {
                // Three limits long, unless the sender gives up meanwhile.
                waitFor([&] { return outLog.hasPrefix("SockError"); }, 600);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            }
        });
        out.setRemotePort(listener.port());
        out.Connect();
        receiver = listener.accept();
        ASSERT_TRUE(receiver);
        receiver->send(wire("010$020$"));
        ASSERT_EQ(receiver->take(15), wire("010$a.bin$2000$"));
        ASSERT_EQ(receiver->take(1028).size(), 1028u);
        ASSERT_EQ(receiver->take(980).size(), 980u);
        receiver->send(wire("999$"));
        EXPECT_EQ(receiver->take(4), wire("030$"));
        ASSERT_TRUE(waitFor([&] { return outLog.has("FileComplete"); }))
            << ::testing::PrintToString(outLog.entries);
        EXPECT_FALSE(outLog.hasPrefix("SockError"));
        out.Transfered.disconnect(connection);
    }
}

}  // namespace
}  // namespace skiffline
