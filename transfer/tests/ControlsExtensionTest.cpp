// What the controls add to the base protocol: hosts whose handlers run the event loop, the time
// limit, refusals with their reason, and the window of unacknowledged chunks.
#include "platform/testing/RaisesError.h"
#include "transfer/tests/ControlsFixture.h"

namespace skiffline {
namespace {

// limitStats spells this value out as "300 ms", so the two must change together.
constexpr std::int32_t kLimitMs = 300;

// What a host does in a handler that lets other events run: a short turn of the event loop.
void pumpEvents(int ms = 30) {
    // qWait keeps processing events while it waits, so socket notifications arrive while the
    // calling handler is still on the stack.
    QTest::qWait(ms);
}

// Matches by prefix, because each logged entry goes on with its percentage and progress text.
std::size_t transferedCount(const EventLog& log) {
    return static_cast<std::size_t>(
        std::count_if(log.entries.begin(), log.entries.end(),
                      [](const auto& e) { return e.rfind("Transfered", 0) == 0; }));
}

TEST_F(Controls, HandlersThatRunTheEventLoopLoseNoMessage) {
    const auto pump = [](std::int32_t&, std::u16string&) { QCoreApplication::processEvents(); };
    out.Transfered.connect(pump);
    in.Transfered.connect(pump);
    // A packet of 1028 bytes is the four-byte head "020$" and 1024 bytes of the file, so 300 *
    // 1024 bytes make exactly 300 chunks.
    const Bytes content = testing::randomBytes(300 * 1024, 11);
    start(content, 1028);
    ASSERT_TRUE(bothHave("FileComplete")) << outLog.entries.size() << " sender events";
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.bin"), content);
    EXPECT_EQ(transferedCount(outLog), 300u);
    // One more than the sender, because the receiver also raises Transfered at 0 percent, before
    // the first chunk.
    EXPECT_EQ(transferedCount(inLog), 301u);
}

// A receiver of the base protocol acknowledges while the sender's Transfered handler runs the
// event loop; the next chunk must still go, and a cancel that comes the same way must stop it.
TEST_F(Controls, SenderTakesWhatArrivedDuringItsHandler) {
    RawListener listener;
    std::optional<RawPeer> receiver;
    prepareSender(testing::randomBytes(3000, 12), 1028);
    bool cancelInstead = false;
    out.Transfered.connect([&](std::int32_t&, std::u16string&) {
        receiver->take(1028, 2s);
        receiver->send(wire(cancelInstead ? "040$" : "999$"));
        pumpEvents();
    });
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "acknowledgement");
        cancelInstead = cancel;
        outLog.entries.clear();
        out.Disconnect();
        out.setRemotePort(listener.port());
        out.Connect();
        receiver = acceptAsBaseReceiver(listener, wire("010$a.bin$3000$"));
        ASSERT_TRUE(receiver);
        if (!cancel) {
            EXPECT_EQ(receiver->take(4), wire("030$"));
            EXPECT_TRUE(waitFor([&] { return outLog.has("FileComplete"); }));
            EXPECT_EQ(transferedCount(outLog), 3u);
        } else {
            EXPECT_TRUE(waitFor([&] { return outLog.has("Canceled"); }));
            EXPECT_EQ(outLog.entries,
                      (Strings{"Connected", "Transfered 34 1.0 kb / 2.9 kb", "Canceled"}));
            EXPECT_TRUE(receiver->quietFor(100ms)) << "nothing after the cancel";
        }
    }
}

TEST_F(Controls, ReceiverTakesACancelThatArrivedDuringItsHandler) {
    listen();
    RawPeer sender = RawPeer::connectTo(in.LocalPort());
    in.Transfered.connect([&](std::int32_t& percent, std::u16string&) {
        if (percent == 0) return;
        sender.send(wire("040$"));
        pumpEvents();
    });
    announceAsOurs(sender, 3000);
    sender.send(wire("020$", Bytes(1024, 1)));
    ASSERT_TRUE(waitFor([&] { return inLog.has("Canceled"); }));
    EXPECT_TRUE(sender.closedByPeer());
    EXPECT_EQ(inLog.entries, (Strings{"Connected", "Transfered 0 0 / 2.9 kb",
                                      "Transfered 34 1.0 kb / 2.9 kb", "Canceled"}));
    EXPECT_EQ(stateOf(in), kClosed);
}

// A cancel that comes while the host's Connected handler runs the event loop is taken there:
// nothing is opened and no data request follows.
TEST_F(Controls, ReceiverTakesACancelInsideItsConnectedHandler) {
    listen();
    RawPeer sender = RawPeer::connectTo(in.LocalPort());
    bool canceledInside = false;
    bool inHandler = false;
    in.Canceled.connect([&] { canceledInside = inHandler; });
    in.Connected.connect([&] {
        inHandler = true;
        sender.send(wire("040$"));
        sender.close();
        waitFor([&] { return inLog.has("Canceled"); });
        inHandler = false;
    });
    sender.take(kOurGreeting.size());
    sender.send(wire("010$a.txt$3000$"));
    ASSERT_TRUE(waitFor([&] { return inLog.has("Canceled"); }));
    EXPECT_TRUE(canceledInside);
    QTest::qWait(20);
    EXPECT_EQ(inLog.entries, (Strings{"Connected", "Canceled"}));
    EXPECT_TRUE(fs::is_empty(receiveFolder()));
    EXPECT_EQ(stateOf(in), kClosed);
}

// --- the time limit ---------------------------------------------------------------------------

std::string limitStats(const char* peer, const char* awaited, bool bytesCame = false) {
    const std::string what = bytesCame
                                 ? "nothing from " + std::string(peer) + " moved the transfer on"
                                 : "no byte came from " + std::string(peer);
    return "SockError 10060 : The time limit of 300 ms ran out: " + what + " while waiting for " +
           awaited;
}

TEST_F(Controls, TheTimeLimitIsOffUnlessSet) {
    EXPECT_EQ(in.TimeLimit(), 0);
    EXPECT_EQ(out.TimeLimit(), 0);
    using platform::testing::RaisesError;
    EXPECT_THAT([&] { in.setTimeLimit(-1); },
                RaisesError(5, u"Invalid procedure call or argument"));
    EXPECT_THAT([&] { out.setTimeLimit(-1); },
                RaisesError(5, u"Invalid procedure call or argument"));
    // A refused value must leave the earlier setting in place.
    EXPECT_EQ(in.TimeLimit(), 0);
}

struct SilentSender {
    const char* name;
    std::vector<std::string> sends;  // what the sender sends before it falls silent
    bool ours;                       // it announces with the extension
    const char* awaited;
    bool bytesCame;  // since the last message that moved the transfer on
};

TEST_F(Controls, ReceiverGivesUpOnASilentSender) {
    const auto ourAnnouncement = [](std::uint64_t size) {
        const auto a = protocol::announcement(u"a.txt", size, 1024, 4);
        return bytesOf(a);
    };
    const SilentSender cases[] = {
        {"nothing after connecting", {}, false, "its announcement", false},
        {"the three bytes 010", {wire("010")}, false, "its announcement", true},
        {"a partial announcement", {wire("010$a.t")}, false, "its announcement", true},
        {"an announcement and no chunk", {ourAnnouncement(3000)}, true, "its next chunk", false},
        {"a short chunk",
         {ourAnnouncement(3000), wire("020$", Bytes(100, 1))},
         true,
         "its next chunk",
         true},
        {"no end of file",
         {ourAnnouncement(10), wire("020$", Bytes(10, 1))},
         true,
         "its end of file",
         false},
        // A data message with no bytes from a sender that states no length: nothing to wait
        // for the connection to fall quiet about, so the limit runs.
        {"a bare data message",
         {wire("010$a.txt$3000$"), wire("020$")},
         false,
         "its next chunk",
         true},
    };
    in.setTimeLimit(kLimitMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listenAfresh();
        RawPeer sender = RawPeer::connectTo(in.LocalPort());
        ASSERT_EQ(sender.take(kOurGreeting.size()), kOurGreeting);
        for (const auto& bytes : c.sends) sender.send(bytes);
        ASSERT_TRUE(waitFor([&] { return inLog.hasPrefix("SockError"); }));
        EXPECT_EQ(inLog.entries.back(), limitStats("the sender", c.awaited, c.bytesCame));
        EXPECT_TRUE(sender.closedByPeer());
        const std::string answers = sender.take(1024, 0ms);
        EXPECT_TRUE(c.ours ? contains(answers, wire("040$Skiffline/1 reason=timeout text=10060 : "))
                           : answers.ends_with(wire("040$")))
            << answers;
        EXPECT_TRUE(testing::journal().reports.empty()) << "a time limit is no failure to report";
        EXPECT_EQ(stateOf(in), kClosed);
    }
}

// Counted from the last message that moved the transfer on: bytes that move nothing on (codes to
// pass over, however many; a chunk a byte now and then) keep no receiver waiting, and a sender
// that is slow but moves on is no reason to give up.
struct Stalling {
    const char* name;
    std::string atOnce;  // after the data request
    std::string often;   // then every 50 ms, well within the limit
    bool givesUp;
};

TEST_F(Controls, TheTimeLimitCountsProgressNotBytes) {
    std::string flood;
    for (int i = 0; i < 160000; ++i) flood += wire("777$");
    const Stalling cases[] = {
        {"a flood of codes to pass over", flood, repeated(wire("777$"), 1000), true},
        {"a code to pass over now and then", {}, wire("777$"), true},
        {"a chunk a byte at a time", wire("020$"), std::string(1, 'x'), true},
        {"small chunks, each in time", {}, wire("020$", Bytes(20, 'y')), false},
    };
    in.setTimeLimit(kLimitMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listenAfresh();
        RawPeer sender = RawPeer::connectTo(in.LocalPort());
        announceAsOurs(sender, 400, 20);
        sender.send(c.atOnce);
        int sent = 0;
        QTimer often;
        QObject::connect(&often, &QTimer::timeout, [&] {
            if (c.givesUp || ++sent <= 20) sender.send(c.often);
        });
        often.start(50);
        if (c.givesUp) {
            ASSERT_TRUE(waitFor([&] { return inLog.hasPrefix("SockError"); }))
                << ::testing::PrintToString(inLog.entries);
            EXPECT_EQ(inLog.entries.back(), limitStats("the sender", "its next chunk", true));
            EXPECT_TRUE(sender.closedByPeer());
        } else {
            EXPECT_EQ(sender.take(20 * 4), repeated(wire("999$"), 20));
            sender.send(wire("030$"));
            EXPECT_TRUE(waitFor([&] { return inLog.has("FileComplete"); }));
            EXPECT_FALSE(inLog.hasPrefix("SockError"));
        }
    }
}

struct SilentReceiver {
    const char* name;
    std::string sends;  // before it falls silent
    const char* awaited;
    bool bytesCame;  // since the last message that moved the transfer on
};

TEST_F(Controls, SenderGivesUpOnASilentReceiver) {
    const SilentReceiver cases[] = {
        {"no greeting", {}, "its greeting", false},
        {"a code to pass over for a greeting", wire("777$"), "its greeting", true},
        {"no data request", wire("010$"), "its data request", false},
        {"a partial data request", wire("010$02"), "its data request", true},
        {"no acknowledgement", wire("010$020$"), "an acknowledgement", false},
        {"a code to pass over for an acknowledgement", wire("010$020$777$"), "an acknowledgement",
         true},
    };
    out.setTimeLimit(kLimitMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outLog.entries.clear();
        out.Disconnect();
        RawListener listener;
        std::optional<RawPeer> receiver;
        prepareSender(Bytes(3000, 1), 1028);
        out.setRemotePort(listener.port());
        out.Connect();
        receiver = listener.accept();
        ASSERT_TRUE(receiver);
        if (!c.sends.empty()) receiver->send(c.sends);
        ASSERT_TRUE(waitFor([&] { return outLog.hasPrefix("SockError"); }));
        EXPECT_EQ(outLog.entries.back(), limitStats("the receiver", c.awaited, c.bytesCame));
        EXPECT_TRUE(receiver->closedByPeer());
        EXPECT_TRUE(receiver->take(4096, 0ms).ends_with(wire("040$")));
        EXPECT_EQ(stateOf(out), kClosed);
    }
}

// --- refusals and their reasons ---------------------------------------------------------------

TEST_F(Controls, TheSenderLearnsWhyItsNameWasRefused) {
    start(Bytes(3000, 1), 1028, u"../escape.bin");
    // The two controls report separately and in no fixed order, so the wait covers both: the
    // receiver logs a failure, the sender a cancel.
    ASSERT_TRUE(waitFor([&] { return outLog.has("Canceled") && inLog.hasPrefix("SockError"); }));
    EXPECT_EQ(out.CancelCode(), u"refused");
    EXPECT_EQ(out.CancelText(), u"it leads out of the folder");
}

TEST_F(Controls, AHostRefusesTheAnnouncedName) {
    in.Connected.connect([&] { in.Refuse(u"it already exists"); });
    start(Bytes(3000, 1), 1028);
    ASSERT_TRUE(bothHave("Canceled"));
    // No Transfered entry may stand between the two: the refusal from the Connected handler takes
    // effect before the transfer begins.
    EXPECT_EQ(inLog.entries, (Strings{"Connected", "Canceled"}));
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "Canceled"}));
    EXPECT_EQ(out.CancelCode(), u"refused");
    EXPECT_EQ(out.CancelText(), u"it already exists");
    EXPECT_TRUE(fs::is_empty(receiveFolder()));
    EXPECT_TRUE(testing::journal().reports.empty());
    // A new Connect forgets the reason.
    out.Disconnect();
    listen();
    out.setRemotePort(in.LocalPort());
    out.Connect();
    // Checked without running the event loop first, so Connect itself must clear the reason, not a
    // later event.
    EXPECT_EQ(out.CancelCode(), u"");
    EXPECT_EQ(out.CancelText(), u"");
}

TEST_F(Controls, ABaseSenderIsRefusedInTheBaseProtocol) {
    in.Connected.connect([&] { in.Refuse(u"it already exists"); });
    listen();
    RawPeer sender = RawPeer::connectTo(in.LocalPort());
    sender.take(kOurGreeting.size());
    sender.send(wire("010$a.txt$10$"));
    EXPECT_TRUE(sender.closedByPeer());
    EXPECT_EQ(sender.take(64, 0ms), wire("040$"));
}

// --- the window ---------------------------------------------------------------------------------

TEST_F(Controls, SenderKeepsTheReceiversWindowOfChunksUnacknowledged) {
    RawListener listener;
    std::optional<RawPeer> receiver;
    const Bytes content = testing::randomBytes(10 * 1024, 13);
    prepareSender(content, 1028, u"a.txt");
    out.setRemotePort(listener.port());
    out.Connect();
    receiver = listener.accept();
    ASSERT_TRUE(receiver);
    receiver->send(wire("010$Skiffline/1 window=4$020$"));
    const auto announced =
        protocol::announcement(u"a.txt", content.size(), 1024, 4, {}, false, true);
    EXPECT_EQ(receiver->take(announced.size()), bytesOf(announced));
    std::string chunks = receiver->take(4 * 1028);
    EXPECT_EQ(chunks.size(), 4 * 1028);
    EXPECT_TRUE(receiver->quietFor(150ms)) << "no more than the window";
    for (int acked = 0; acked < 10; ++acked) {
        receiver->send(wire("999$"));
        if (acked + 4 < 10) chunks += receiver->take(1028);
    }
    EXPECT_EQ(receiver->take(4), wire("030$"));
    EXPECT_TRUE(waitFor([&] { return outLog.has("FileComplete"); }));
    std::string expected;
    for (std::size_t i = 0; i < 10; ++i)
        expected +=
            wire("020$", Bytes(content.begin() + static_cast<std::ptrdiff_t>(i * 1024),
                               content.begin() + static_cast<std::ptrdiff_t>((i + 1) * 1024)));
    EXPECT_EQ(chunks, expected);
    EXPECT_EQ(transferedCount(outLog), 10u);
    EXPECT_EQ(out.BPS(), 10 * 1028);
}

// A receiver that cancels writes nothing more, whatever was on its way.
TEST_F(Controls, NothingIsWrittenAfterTheReceiverCancels) {
    std::string atCancel;
    in.Transfered.connect([&](std::int32_t& percent, std::u16string& bytes) {
        // With 100 chunks each one is worth a percent, so this first holds after chunk 30; the
        // stored text keeps the cancel from being repeated.
        if (percent >= 30 && atCancel.empty()) {
            atCancel = platform::text::toUtf8(bytes);
            in.Cancel();
        }
    });
    start(testing::randomBytes(100 * 1024, 14), 1028);
    ASSERT_TRUE(bothHave("Canceled"));
    // Gives chunks that were already on their way time to arrive, so that a late write or event
    // would be noticed.
    QTest::qWait(100);
    EXPECT_EQ(inLog.entries.back(), "Canceled");
    EXPECT_EQ(inLog.entries[inLog.entries.size() - 2], "Transfered 30 " + atCancel);
    // Exactly the 30 chunks reported before the cancel, still under the ".part" name.
    EXPECT_EQ(fs::file_size(receiveFolder() / "a.bin.part"), 30u * 1024);
    EXPECT_EQ(outLog.count("Canceled"), 1u);
    EXPECT_EQ(out.CancelCode(), u"cancelled");
}

// Chunks that come in one read are written together, and the host still hears of each in turn.
// A transfer that ends inside the handler of one of them keeps, in the partial file and in the
// acknowledgements, none of the chunks the host was not told of, whether the host cancels or the
// sender's cancel arrives while the handler runs the event loop.
struct EndInsideABatch {
    const char* name;
    bool pumps;
    bool hostCancels;  // else the sender cancels while the handler pumps
};

TEST_F(Controls, ChunksOfOneReadAreToldOneByOneAndACancelKeepsOnlyThoseTold) {
    const EndInsideABatch cases[] = {
        {"the host cancels", false, true},
        {"the host cancels from a pumping handler", true, true},
        {"the sender cancels while the handler pumps", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listenAfresh();
        inLog.entries.clear();
        RawPeer sender = RawPeer::connectTo(in.LocalPort());
        int told = 0;
        const int connection = in.Transfered.connect([&](std::int32_t& percent, std::u16string&) {
            if (percent == 0 || ++told != 3) return;
            if (!c.pumps) return in.Cancel();
            // As a modal dialog would: the cancel comes while the handler runs the event loop.
            if (c.hostCancels) {
                QTimer::singleShot(0, [&] { in.Cancel(); });
            } else {
                sender.send(wire("040$"));
            }
            waitFor([&] { return inLog.has("Canceled"); });
        });
        announceAsOurs(sender, 10 * 1024);
        std::string chunks;
        for (int i = 0; i < 10; ++i)
            chunks += wire("020$", Bytes(1024, static_cast<char>('a' + i)));
        sender.send(chunks);  // one segment: all ten in one read
        ASSERT_TRUE(waitFor([&] { return inLog.has("Canceled"); }))
            << ::testing::PrintToString(inLog.entries);
        EXPECT_TRUE(sender.closedByPeer());
        EXPECT_EQ(inLog.entries,
                  (Strings{"Connected", "Transfered 0 0 / 10.0 kb",
                           "Transfered 10 1.0 kb / 10.0 kb", "Transfered 20 2.0 kb / 10.0 kb",
                           "Transfered 30 3.0 kb / 10.0 kb", "Canceled"}));
        Bytes kept;
        for (int i = 0; i < 3; ++i) kept.insert(kept.end(), 1024, static_cast<char>('a' + i));
        EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt.part"), kept);
        // The sender's cancel has the chunks written before it acknowledged; the host's own
        // cancel sends only the cancel. Nothing the host was not told of is acknowledged.
        const std::string answers = sender.take(1024, 0ms);
        EXPECT_EQ(occurrences(answers, wire("999$")), c.hostCancels ? 0u : 3u) << answers;
        in.Transfered.disconnect(connection);
        fs::remove(receiveFolder() / "a.txt.part");
    }
}

}  // namespace
}  // namespace skiffline
