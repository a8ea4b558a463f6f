// How a transfer ends, and what each side then says and leaves behind: complete (the event lines
// of --events, the summary on a terminal), a peer that falls silent (the time limit), a sender
// that goes away or cancels (the partial file), and Ctrl-C.
#include <csignal>

#include "brevant/ErrorReportId.h"
#include "platform/component/Registry.h"
#include "tools/skiffline/tests/CommandFixture.h"

namespace skiffline::testing {
namespace {

// `skiffline send --packet-size 1028 FILE` to a raw receiver of the test's own, accepted.
struct SenderToRawReceiver {
    explicit SenderToRawReceiver(const std::string& file)
        : out({"send", "--packet-size", "1028", "127.0.0.1", std::to_string(listener.port()),
               file}),
          peer(listener.accept()) {}
    RawListener listener;
    CommandProcess out;
    std::optional<RawPeer> peer;
};

TEST_F(Skiffline, EventLinesAreMachineReadableOnStandardOutput) {
    const std::string content = sample(2048);
    const std::string file = write("f", content);
    auto in = receiver({"--events"});
    auto out = sender({file}, {"--events", "--packet-size", "1028"});
    EXPECT_EQ(out->wait(), 0);
    EXPECT_EQ(in->wait(), 0);
    EXPECT_EQ(out->out(),
              "event Connected\nevent Transfered i32:50 \"1.0 kb / 2.0 kb\"\n"
              "event Transfered i32:100 \"2.0 kb / 2.0 kb\"\nevent FileComplete\n");
    EXPECT_EQ(in->out(), "listening on " + port() +
                             "\nevent Connected\nevent Transfered i32:0 \"0 / 2.0 kb\"\n"
                             "event Transfered i32:50 \"1.0 kb / 2.0 kb\"\n"
                             "event Transfered i32:100 \"2.0 kb / 2.0 kb\"\nevent FileComplete\n");
    EXPECT_EQ(out->err(), "") << "no progress line and no summary off a terminal";
    EXPECT_THAT(in->err(), ::testing::MatchesRegex(
                               std::string(kKeyLine) +
                               "skiffline: receiving .*/in/f \\(2.0 KiB, 2048 bytes\\) from "
                               "127.0.0.1, the sender's key [A-Z2-7-]+\nskiffline: received "
                               ".*/in/f: 2.0 KiB \\(2048 bytes\\) "
                               "in [0-9.]+ s(, .*/s)?; SHA-256 [0-9a-f]{64}, as the sender's\n"));
    EXPECT_EQ(read(inbox() / "f"), content);
}

TEST_F(Skiffline, OnATerminalTheSenderEndsWithOneSummaryLine) {
    const std::string file = write("f.bin", sample(300000));
    auto in = receiver();
    auto out = sender({file}, {}, CommandProcess::Streams::Terminal);
    EXPECT_EQ(out->wait(), 0);
    EXPECT_EQ(in->wait(), 0);
    // A progress line, if one was drawn, was taken off before the summary, the last line.
    const std::string shown = out->out();
    const std::string summary =
        "skiffline: sent f.bin to 127.0.0.1 port " + port() + ": 293.0 KiB (300000 bytes) in ";
    const auto at = shown.find(summary);
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_TRUE(at == 0 || shown.substr(0, at).ends_with("\r\033[K")) << shown;
    EXPECT_THAT(
        shown, ::testing::MatchesRegex(".*/s; SHA-256 [0-9a-f]{64}, verified by the receiver\r\n"));
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << "one line";
}

struct Silent {
    const char* name;
    const char* awaited;  // what the time limit's message names
};

TEST_F(Skiffline, AReceiverGivesUpOnASilentSenderAndSaysWhatItWaitedFor) {
    auto in = receiver({"--timeout", "0.5"});
    RawPeer peer = RawPeer::connectTo(port_);
    EXPECT_TRUE(peer.closedByPeer(20s));
    EXPECT_EQ(in->wait(), 2);
    EXPECT_EQ(
        withoutKeyLine(in->err()),
        "error 10060 \"The time limit of 500 ms ran out: no byte came from the sender while "
        "waiting for its announcement\"\nskiffline: gave up after 0.5 s without progress from "
        "127.0.0.1 (--timeout sets the limit)\n");
}

TEST_F(Skiffline, ASenderGivesUpOnASilentReceiverAndSaysWhatItWaitedFor) {
    const std::string file = write("f.bin", sample(100));
    RawListener silent;
    CommandProcess out(
        {"send", "--timeout", "1", "127.0.0.1", std::to_string(silent.port()), file});
    // The accepted peer stays open and silent for the whole wait. If it were destroyed here, the
    // sender would see a closed connection instead of a time limit.
    auto peer = silent.accept();
    ASSERT_TRUE(peer);
    EXPECT_TRUE(peer->closedByPeer(20s));
    EXPECT_EQ(out.wait(), 2);
    EXPECT_EQ(out.err(),
              "error 10060 \"The time limit of 1 s ran out: no byte came from the "
              "receiver while waiting for its greeting\"\nskiffline: 127.0.0.1 port " +
                  std::to_string(silent.port()) +
                  ": gave up after 1 s without an answer from the receiver (--timeout "
                  "sets the limit)\n");
}

struct Unfinished {
    const char* name;
    std::vector<std::string> options;
    bool cancels;  // else the sender goes away
    int status;
    const char* says;  // after the destination's name
};

// A sender of this library as a raw peer (senderMidway) cancels or goes away. An earlier file of
// the name is there throughout.
TEST_F(Skiffline, AnUnfinishedTransferRemovesItsPartialFileUnlessAskedToKeepIt) {
    const Unfinished cases[] = {
        {"the sender goes away",
         {},
         false,
         2,
         ": the sender closed the connection before the end; the partial file was removed"},
        {"the sender cancels",
         {},
         true,
         1,
         ": the sender cancelled the transfer; the partial file was removed"},
        {"kept",
         {"--keep-partial"},
         false,
         2,
         ": the sender closed the connection before the end; what arrived (1000 bytes) is in "},
    };
    writeAt(inbox() / "a.bin", "earlier");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--overwrite"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        auto in = receiver(options);
        RawPeer peer = senderMidway();
        if (c.cancels) {
            peer.send(wire("040$"));
        } else {
            peer.close();
        }
        EXPECT_EQ(in->wait(), c.status);
        EXPECT_THAT(in->err(), HasSubstr("skiffline: " + (inbox() / "a.bin").string() + c.says));
        EXPECT_EQ(read(inbox() / "a.bin"), "earlier");
        const bool kept = !c.options.empty();
        const std::vector<std::string> left = kept ? std::vector<std::string>{"a.bin", "a.bin.part"}
                                                   : std::vector<std::string>{"a.bin"};
        EXPECT_EQ(received(), left);
        if (kept) {
            EXPECT_EQ(read(inbox() / "a.bin.part"), std::string(1000, 'x'));
            fs::remove(inbox() / "a.bin.part");
        }
    }
}

struct EndOfFileAnswer {
    const char* name;
    const char* answer;  // to the sender's 030§; empty: the receiver closes
    int status;
    const char* says;  // on standard error
};

// The sender exits 0 only once a receiver that confirms has said that the file is stored.
TEST_F(Skiffline, TheSenderSucceedsOnlyOnAStoredFile) {
    const std::string file = write("f.bin", sample(1500));
    const EndOfFileAnswer cases[] = {
        {"stored", "030$", 0, ""},
        {"not stored", "040$Skiffline/1 reason=failed text=58 : File already exists$", 2,
         "skiffline: the receiver could not store f.bin: 58 : File already exists\n"},
        {"gone", "", 2, ".*the receiver closed the connection after 1.5 KiB of 1.5 KiB.*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SenderToRawReceiver session(file);
        CommandProcess& out = session.out;
        auto& peer = session.peer;
        ASSERT_TRUE(peer);
        peer->send(wire("010$Skiffline/1 bytes=100000 confirm=1$020$"));
        const std::string announced =
            wire("010$f.bin$1500$Skiffline/1 chunk=1024 window=97 resume=1$");
        EXPECT_EQ(peer->take(announced.size()), announced);
        EXPECT_EQ(peer->take(1028 + 480).size(), 1028u + 480u);
        peer->send(wire("999$999$"));
        EXPECT_EQ(peer->take(4), wire("030$"));
        if (*c.answer) {
            peer->send(wire(c.answer));
        } else {
            peer->close();
        }
        EXPECT_EQ(out.wait(), c.status);
        // The receiver offers no TLS: the sender says that the transfer goes in plain.
        EXPECT_THAT(out.err(), ::testing::MatchesRegex(std::string(kPlainNote) + c.says));
    }
}

// With the error-report component registered, as on an installed system: a protocol failure is
// the error and one line of ours on standard error, and its full report (the call stack, the
// system and memory readings) goes only into the log that --report-log names.
TEST_F(Skiffline, AFailuresFullReportGoesOnlyIntoTheLogAskedFor) {
    const platform::testing::ScratchDataHome home;
    platform::writeRegistration({std::string(brevant::kErrorReportProgId),
                                 std::string(brevant::kErrorReportClsid), BREVANT_LIBRARY_PATH,
                                 ""});
    const fs::path logs = dir_ / "logs";
    fs::create_directories(logs);
    for (const bool logged : {false, true}) {
        SCOPED_TRACE(logged ? "with --report-log" : "without");
        auto in = receiver(logged ? std::vector<std::string>{"--report-log", logs.string()}
                                  : std::vector<std::string>{});
        RawPeer peer = RawPeer::connectTo(port_);
        EXPECT_EQ(peer.take(4), wire("010$"));
        peer.send(wire("010$a.bin$-5$"));
        EXPECT_EQ(in->wait(), 2);
        EXPECT_EQ(withoutKeyLine(in->err()),
                  "error -2147221504 \"Protocol failure: the announced size \\\"-5\\\" is not a "
                  "number of bytes\"\nskiffline: a.bin from 127.0.0.1: the announced size \"-5\" "
                  "is not a number of bytes\n");
        const fs::path log = logs / "BrevantErrors.log";
        EXPECT_EQ(fs::exists(log), logged);
        if (logged) {
            const std::string report = read(log);
            EXPECT_THAT(report, HasSubstr("the announced size"));
            EXPECT_THAT(report, HasSubstr("ReadyFile"));
        }
    }
}

struct Ending {
    int signal;
    const char* says;  // before ": cancelling the transfer"
};

const Ending kEndings[] = {
    {SIGINT, "interrupted"}, {SIGHUP, "the terminal closed"}, {SIGTERM, "terminated"}};

// Ctrl-C, a terminal that closes, kill: the receiver cancels (the sender hears it), leaves no
// partial file and exits as a shell expects of a command the signal ended.
TEST_F(Skiffline, ASignalEndsTheReceiverWithACancelAndNothingLeft) {
    for (const auto& e : kEndings) {
        SCOPED_TRACE(e.says);
        auto in = receiver();
        RawPeer peer = senderMidway();
        in->signal(e.signal);
        EXPECT_EQ(in->wait(), 128 + e.signal);
        EXPECT_THAT(in->err(),
                    HasSubstr("skiffline: " + std::string(e.says) + ": cancelling the transfer\n"));
        EXPECT_THAT(in->err(),
                    HasSubstr("the transfer was cancelled; the partial file was removed"));
        EXPECT_TRUE(peer.closedByPeer());
        EXPECT_EQ(peer.take(4096, 0ms), wire("040$Skiffline/1 reason=cancelled text=the receiving "
                                             "host cancelled the transfer$"));
        EXPECT_TRUE(fs::is_empty(inbox()));
    }
    // Before any sender came, too.
    auto in = receiver();
    in->signal(SIGHUP);
    EXPECT_EQ(in->wait(), 128 + SIGHUP);
    EXPECT_THAT(in->err(), HasSubstr("the transfer was cancelled\n"));
}

// The receiver of this library, as a raw peer, takes the announcement and the first chunks and
// then acknowledges nothing, so that the sender is mid-way when the signal comes.
TEST_F(Skiffline, ASignalEndsTheSenderWithACancelToTheReceiver) {
    const std::string file = write("big.bin", std::string(2 << 20, 'x'));
    for (const auto& e : kEndings) {
        SCOPED_TRACE(e.says);
        SenderToRawReceiver session(file);
        CommandProcess& out = session.out;
        auto& peer = session.peer;
        ASSERT_TRUE(peer);
        peer->send(wire("010$Skiffline/1 window=512$"));
        const std::string announcement = wire("010$big.bin$2097152$Skiffline/1 chunk=1024 ");
        EXPECT_EQ(peer->take(announcement.size()), announcement);
        peer->take(64, 200ms);  // the rest of the field
        peer->send(wire("020$"));
        EXPECT_EQ(peer->take(1028), wire("020$") + std::string(1024, 'x'));
        out.signal(e.signal);
        EXPECT_EQ(out.wait(), 128 + e.signal);
        EXPECT_THAT(out.err(),
                    HasSubstr("skiffline: " + std::string(e.says) + ": cancelling the transfer\n"));
        EXPECT_TRUE(peer->closedByPeer());
        EXPECT_TRUE(peer->take(std::size_t(4) << 20, 0ms).ends_with(wire("040$")))
            << "the cancel comes after the chunks";
    }
}

// A receiver that is killed resets the connection under the sender's feet, here in the middle
// of a stream of acknowledged chunks: the sender says so and exits with the status of a failed
// transfer, never silently by SIGPIPE.
TEST_F(Skiffline, ABrokenConnectionFailsTheSenderWithAMessage) {
    const std::string file = write("big.bin", std::string(64 << 20, 'x'));
    SenderToRawReceiver session(file);
    CommandProcess& out = session.out;
    auto& peer = session.peer;
    ASSERT_TRUE(peer);
    peer->send(wire("010$Skiffline/1 window=512$"));
    EXPECT_EQ(peer->take(4), wire("010$"));
    peer->take(256, 200ms);
    peer->send(wire("020$"));
    std::size_t arrived = 0, acknowledged = 0;
    while (arrived < (4u << 20)) {
        const std::size_t got = peer->take(1 << 16, 2s).size();
        ASSERT_GT(got, 0u) << out.err();
        arrived += got;
        std::string acks;
        for (; acknowledged < arrived / 1028; ++acknowledged) acks += wire("999$");
        peer->send(acks);
    }
    peer->reset();
    EXPECT_EQ(out.wait(), 2);
    // Which the sender meets first, the reset or a send that fails on it, is the system's choice.
    EXPECT_THAT(out.err(),
                ::testing::ContainsRegex(
                    "\nskiffline: 127.0.0.1 port " + std::to_string(session.listener.port()) +
                    ": the (receiver closed the connection after|peer reset)"));
}

}  // namespace
}  // namespace skiffline::testing
