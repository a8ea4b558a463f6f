// The receiving command against senders that are out to harm it, and against a folder that others
// write into meanwhile. Each row scripts a sender on a raw socket; every row must end within its
// bound, with the user's files as they were (nothing replaced) and nothing of the transfer left
// in the receive folder (no partial file, no folder it made).
#include <csignal>
#include <functional>
#include <map>

#include "tools/skiffline/tests/CommandFixture.h"

namespace skiffline::testing {
namespace {

// The greeting of our receiver, which a sender of this library answers with an announcement
// that carries the extension field.
const std::string kGreeting =
    wire("010$Skiffline/1 window=512 bytes=33554432 confirm=1 digest=sha256 tls=1$");

class HostileSenders : public Skiffline {
public:
    // A receiver beside the one under test, on the same folder.
    std::unique_ptr<CommandProcess> anotherReceiver() { return receiver(); }
    int lastPort() const { return port_; }
    void signalReceiver(int number) { receiving_->signal(number); }

protected:
    std::unique_ptr<CommandProcess> receiving_;  // the receiver under test
};

// What a row's sender has at hand: its connection, the test, and the files of the user's that
// must stay as they are.
struct Play {
    HostileSenders& test;
    RawPeer& peer;
    const fs::path& inbox;
    std::map<std::string, std::string>& usersFiles;  // beneath inbox

    // An announcement as a sender of this library makes it, chunks of 1000 bytes; the data
    // request that takes it.
    void announce(const std::string& name, const std::string& size) {
        peer.send(wire("010$" + name + "$" + size + "$Skiffline/1 chunk=1000 window=4$"));
    }
    void announceAndExpectTheRequest(const std::string& name, const std::string& size) {
        announce(name, size);
        EXPECT_EQ(peer.take(4), wire("020$"));
    }
    void chunk(char filler) {
        peer.send(wire("020$") + std::string(1000, filler));
        EXPECT_EQ(peer.take(4), wire("999$"));
    }
    void usersFile(const std::string& name, const std::string& content) {
        usersFiles[name] = content;
        std::ofstream(inbox / name, std::ios::binary) << content;
    }
};

struct Hostile {
    const char* name;
    std::vector<std::string> options;  // the receiver's, beside --timeout 5
    std::function<void(Play&)> play;   // the sender's part, after the greeting
    int status;                        // the receiver's exit status
    std::chrono::seconds bound;        // within which the receiver ends
    std::string says;         // the receiver's last line on standard error, {in} for the folder
    std::string senderHears;  // in what the receiver sends last; empty: no check
};

std::string deepName(std::size_t parts) {
    std::string name;
    for (std::size_t i = 1; i < parts; ++i) name += "d/";
    return name + "x.bin";
}

TEST_F(HostileSenders, EndInTimeAndLeaveNothingBehind) {
    const std::string announced2To60 = "1152921504606846976";  // more than any disk holds
    const Hostile cases[] = {
        {"the name appears during the transfer",
         {},
         [](Play& p) {
             p.announceAndExpectTheRequest("notes.txt", "2000");
             p.chunk('a');
             p.usersFile("notes.txt", "written by the user meanwhile");
             p.peer.send(wire("020$") + std::string(1000, 'b') + wire("030$"));
         },
         1,
         10s,
         "refused notes.txt from 127.0.0.1: a file of that name appeared during the transfer; "
         "--overwrite replaces it; the partial file was removed",
         wire("040$Skiffline/1 reason=refused text=a file of that name appeared during the "
              "transfer$")},
        {"two receivers on one folder",
         {},
         [](Play& p) {
             p.announceAndExpectTheRequest("report.pdf", "1000");
             // Another receiver on the same folder takes the same name and finishes first:
             // its file is then as much the user's as any.
             auto other = p.test.anotherReceiver();
             RawPeer second = RawPeer::connectTo(p.test.lastPort());
             EXPECT_EQ(second.take(kGreeting.size()), kGreeting);
             second.send(wire("010$report.pdf$1000$Skiffline/1 chunk=1000 window=4$"));
             EXPECT_EQ(second.take(4), wire("020$"));
             second.send(wire("020$") + std::string(1000, 'f') + wire("030$"));
             EXPECT_EQ(other->wait(), 0) << other->err();
             p.usersFiles["report.pdf"] = std::string(1000, 'f');
             p.peer.send(wire("020$") + std::string(1000, 's') + wire("030$"));
         },
         1,
         10s,
         "refused report.pdf from 127.0.0.1: a file of that name appeared during the transfer; "
         "--overwrite replaces it; the partial file was removed",
         wire("reason=refused text=a file of that name appeared during the transfer$")},
        {"a size beyond the free space",
         {},
         [&](Play& p) { p.announce("big.bin", announced2To60); },
         1,
         10s,
         "refused big.bin from 127.0.0.1: it is 1.0 EiB (1152921504606846976 bytes), more than "
         "the free space of {in} holds",
         wire("040$Skiffline/1 reason=refused text=it is larger than the free space of the "
              "receiver's folder (")},
        {"a size beyond --max-size",
         {"--max-size", "1K"},
         [](Play& p) { p.announce("a.bin", "1025"); },
         1,
         10s,
         "refused a.bin from 127.0.0.1: it is 1.0 KiB (1025 bytes), more than --max-size 1.0 KiB "
         "(1024 bytes)",
         wire("040$Skiffline/1 reason=refused text=it is larger than the receiver takes (at most "
              "1024 bytes)$")},
        {"a name too deep",
         {},
         [](Play& p) { p.announce(deepName(33), "10"); },
         1,
         10s,
         "refused the name " + deepName(33) + " from 127.0.0.1: it has more than 32 parts",
         wire("040$Skiffline/1 reason=refused text=it has more than 32 parts$")},
        {"a name too long",
         {},
         [](Play& p) { p.announce(std::string(200, 'n') + "/" + std::string(900, 'n'), "10"); },
         1,
         10s,
         "refused the name " + std::string(200, 'n') + "/" + std::string(900, 'n') +
             " from 127.0.0.1: it is longer than 1024 bytes",
         wire("040$Skiffline/1 reason=refused text=it is longer than 1024 bytes$")},
        {"a failed transfer into folders it made",
         {},
         [](Play& p) {
             p.announceAndExpectTheRequest("new/deeper/x.bin", "3000");
             EXPECT_TRUE(fs::exists(p.inbox / "new" / "deeper"));
             p.chunk('x');
             p.peer.close();
         },
         2,
         10s,
         "{in}/new/deeper/x.bin: the sender closed the connection before the end; the partial "
         "file was removed",
         ""},
        {"a cancel with a field too long behind it",
         {},
         [](Play& p) {
             p.announceAndExpectTheRequest("a.bin", "3000");
             p.chunk('x');
             p.peer.send(wire("040$") + std::string(3000, 'A'));
         },
         1,
         10s,
         "{in}/a.bin: the sender cancelled the transfer; the partial file was removed",
         ""},
        {"SIGHUP in the middle",
         {},
         [](Play& p) {
             p.announceAndExpectTheRequest("sub/a.bin", "3000");
             p.chunk('x');
             p.test.signalReceiver(SIGHUP);
         },
         128 + SIGHUP,
         10s,
         "{in}/sub/a.bin: the transfer was cancelled; the partial file was removed",
         wire("040$Skiffline/1 reason=cancelled text=the receiving host cancelled the transfer$")},
        // Rows for the time limit that counts progress and for the back-pressure of the
        // acknowledgements go here once the receiver has them: a base sender that answers the
        // greeting's data request with a bare 020§ and then says nothing; one that sends
        // ignorable codes (777§) for ever; one that never reads its acknowledgements.
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(inbox());
        fs::create_directories(inbox());
        std::map<std::string, std::string> usersFiles{{"keep.txt", "the user's own"}};
        writeAt(inbox() / "keep.txt", usersFiles["keep.txt"]);

        std::vector<std::string> options{"--timeout", "5"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        receiving_ = receiver(options);
        RawPeer peer = RawPeer::connectTo(port_);
        EXPECT_EQ(peer.take(kGreeting.size()), kGreeting);
        Play play{*this, peer, inbox(), usersFiles};
        c.play(play);

        EXPECT_EQ(receiving_->wait(c.bound), c.status) << receiving_->err();
        std::string says = c.says;
        if (const auto at = says.find("{in}"); at != std::string::npos)
            says.replace(at, 4, inbox().string());
        EXPECT_THAT(receiving_->err(), ::testing::EndsWith("\nskiffline: " + says + "\n"))
            << "it says why, last";
        if (!c.senderHears.empty()) {
            EXPECT_TRUE(peer.closedByPeer(1s));
            EXPECT_THAT(peer.take(4096, 0ms), HasSubstr(c.senderHears));
        }
        std::vector<std::string> expected;
        for (const auto& [name, content] : usersFiles) {
            expected.push_back(name);
            EXPECT_EQ(read(inbox() / name), content) << name << " stays the user's";
        }
        EXPECT_EQ(received(), expected) << "nothing of the transfer is left";
        receiving_.reset();
    }
}

// With --keep-partial what arrived stays, and so do the folders that hold it.
TEST_F(HostileSenders, KeptPartialFilesKeepTheFoldersMadeForThem) {
    auto in = receiver({"--keep-partial"});
    RawPeer peer = RawPeer::connectTo(port_);
    EXPECT_EQ(peer.take(kGreeting.size()), kGreeting);
    peer.send(wire("010$new/x.bin$3000$Skiffline/1 chunk=1000 window=4$"));
    EXPECT_EQ(peer.take(4), wire("020$"));
    peer.send(wire("020$") + std::string(1000, 'x'));
    EXPECT_EQ(peer.take(4), wire("999$"));
    peer.close();
    EXPECT_EQ(in->wait(), 2);
    EXPECT_EQ(received(), (std::vector<std::string>{"new", "new/x.bin.part"}));
}

}  // namespace
}  // namespace skiffline::testing
