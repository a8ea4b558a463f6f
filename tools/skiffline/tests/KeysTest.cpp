// The commands between two sides of ours with keys of their own: whom each side refuses, and
// that a refusal leaves nothing behind. The channel, the switch and the bytes on the wire are the
// controls' tests' (transfer/tests/EncryptionTest.cpp).
#include <chrono>
#include <csignal>
#include <thread>

#include "tools/skiffline/tests/CommandFixture.h"

namespace skiffline::testing {
namespace {

using namespace std::chrono_literals;

// A fingerprint no side of these tests has (of 32 zero bytes).
constexpr const char* kStranger =
    "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA";

class Keys : public Skiffline {
protected:
    // Each side with a config folder, and so a key, of its own.
    std::vector<std::string> receiverHome() const {
        return {"XDG_CONFIG_HOME=" + (dir_ / "receiver-config").string()};
    }
    std::vector<std::string> senderHome() const {
        return {"XDG_CONFIG_HOME=" + (dir_ / "sender-config").string()};
    }
    fs::path knownReceivers() const { return dir_ / "sender-config/skiffline/known_receivers"; }
    // The sender's known receivers as the sender keeps them: private to the user.
    void rememberReceivers(const std::string& lines) const {
        writeAt(knownReceivers(), lines);
        fs::permissions(knownReceivers(), fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }

    std::unique_ptr<CommandProcess> keyedReceiver(std::vector<std::string> options = {}) {
        std::vector<std::string> args{"receive", "--bind", "127.0.0.1",     "--port",
                                      "0",       "--dir",  inbox().string()};
        args.insert(args.end(), options.begin(), options.end());
        auto process =
            std::make_unique<CommandProcess>(args, CommandProcess::Streams::Pipes, receiverHome());
        port_ = process->listeningPort();
        EXPECT_GT(port_, 0) << process->err();
        return process;
    }
    // The fingerprint the receiver printed on standard error.
    static std::string printedKey(const CommandProcess& receiver) {
        const std::string line = "this receiver's key: ";
        for (auto waited = 0ms; waited < 10s; waited += 10ms) {
            const std::string err = receiver.err();
            const auto at = err.find(line);
            if (at != std::string::npos && err.size() >= at + line.size() + 64)
                return err.substr(at + line.size(), 64);
            std::this_thread::sleep_for(10ms);
        }
        return {};
    }
    std::unique_ptr<CommandProcess> keyedSender(
        const std::string& file, std::vector<std::string> options = {},
        CommandProcess::Streams streams = CommandProcess::Streams::Pipes) {
        std::vector<std::string> args{"send"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"127.0.0.1", port(), file});
        return std::make_unique<CommandProcess>(args, streams, senderHome());
    }
    // A sender on a terminal, once it asks about the last receiver (or nothing, when it did not
    // ask in time).
    std::unique_ptr<CommandProcess> askingSender(const std::string& file) {
        auto out = keyedSender(file, {}, CommandProcess::Streams::Terminal);
        if (!out->waitForOut(kQuestionEnd)) {
            ADD_FAILURE() << "no question on the terminal: " << out->out();
            return nullptr;
        }
        return out;
    }
    static constexpr const char* kQuestionEnd = "? [y/N] ";
    std::string listOf(const std::string& fingerprint) const {
        return write("allowed", "# the office\n" + fingerprint + "  a laptop\n");
    }
};

TEST_F(Keys, ARefusedKeyEndsBothSidesWithTheStatusOfARefusalAndNothingIsWritten) {
    struct Case {
        const char* name;
        std::vector<std::string> receiverOptions, senderOptions;
        const char* known;       // the sender's known receivers, {port} for the receiver's
        const char* senderSays;  // on standard error
    };
    const std::string file = write("secret.bin", sample(5000));
    const Case cases[] = {
        {"a wrong --expect", {}, {"--expect", kStranger}, nullptr, "is not the expected"},
        {"a changed key",
         {},
         {},
         "127.0.0.1:{port} AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA\n",
         "THE RECEIVER'S KEY HAS CHANGED"},
        {"a new receiver without a terminal", {}, {}, nullptr, "send with --expect "},
        {"a sender not among --allow",
         {"--allow", listOf(kStranger)},
         {},
         nullptr,
         "bad certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "sender-config");
        auto in = keyedReceiver(c.receiverOptions);
        const std::string key = printedKey(*in);
        ASSERT_EQ(key.size(), 64u) << in->err();
        std::vector<std::string> options = c.senderOptions;
        if (c.known) {
            std::string known = c.known;
            known.replace(known.find("{port}"), 6, port());
            rememberReceivers(known);
        } else if (std::string(c.name).find("--allow") != std::string::npos) {
            options = {"--expect", key};  // the sender takes the receiver
        }
        auto out = keyedSender(file, options);
        EXPECT_EQ(out->wait(), 1) << out->err();
        EXPECT_EQ(in->wait(), 1) << in->err();
        EXPECT_THAT(out->err(), HasSubstr(c.senderSays));
        EXPECT_THAT(in->err(), Not(HasSubstr("receiving"))) << "the announcement arrived";
        EXPECT_TRUE(received().empty());
        // A receiver refused is not remembered.
        if (c.known) {
            EXPECT_EQ(read(knownReceivers()), [&] {
                std::string known = c.known;
                return known.replace(known.find("{port}"), 6, port());
            }());
        } else {
            EXPECT_FALSE(fs::exists(knownReceivers()));
        }
    }
}

// On a terminal the sender asks about a receiver it does not know, naming it and the key it
// printed: only a yes sends the file and remembers the receiver, which is then known without a
// question; any other answer, none, or the end of input refuses it, and nothing is written.
TEST_F(Keys, ANewReceiverIsAskedAboutOnATerminalAndTakenOnlyOnYes) {
    struct Case {
        const char* name;
        const char* typed;
        bool trusted;
    };
    const Case cases[] = {
        {"yes", "y\n", true},
        {"no", "n\n", false},
        {"an empty answer", "\n", false},
        {"the end of input", "\x04", false},
    };
    const std::string content = sample(5000);
    const std::string file = write("f.bin", content);
    // Another receiver's line, which stays whatever the answer.
    const std::string before = "127.0.0.1:1 " + std::string(kStranger) + "  another one\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(inbox());
        fs::create_directories(inbox());
        rememberReceivers(before);
        auto in = keyedReceiver({"--keep-listening"});
        const std::string key = printedKey(*in);
        ASSERT_EQ(key.size(), 64u) << in->err();
        auto out = askingSender(file);
        ASSERT_TRUE(out);
        EXPECT_THAT(out->out(),
                    HasSubstr("skiffline: 127.0.0.1:" + port() +
                              " is not a known receiver. Its key is\r\n    " + key + "\r\n"));
        EXPECT_THAT(out->out(),
                    HasSubstr("remember it in " + knownReceivers().string() + kQuestionEnd));
        out->type(c.typed);
        EXPECT_EQ(out->wait(), c.trusted ? 0 : 1) << out->out();
        if (c.trusted) {
            EXPECT_EQ(read(inbox() / "f.bin"), content);
            EXPECT_EQ(read(knownReceivers()), before + "127.0.0.1:" + port() + " " + key + "\n");
            // Known now: a sender without a terminal, which could not ask, takes it.
            fs::remove(inbox() / "f.bin");
            auto again = keyedSender(file);
            EXPECT_EQ(again->wait(), 0) << again->err();
            EXPECT_THAT(again->err(), Not(HasSubstr("not a known receiver")));
            EXPECT_EQ(read(inbox() / "f.bin"), content);
        } else {
            EXPECT_TRUE(received().empty());
            EXPECT_EQ(read(knownReceivers()), before);
            // Refused, the receiver listens on for the next sender.
            auto expecting = keyedSender(file, {"--expect", key});
            EXPECT_EQ(expecting->wait(), 0) << expecting->err();
        }
        in->signal(SIGTERM);
        EXPECT_EQ(in->wait(), 128 + SIGTERM) << in->err();
        if (c.trusted) {
            EXPECT_THAT(in->err(), HasSubstr("received 2 of 2 files"));
        } else {
            EXPECT_THAT(in->err(), HasSubstr("skiffline: 127.0.0.1 cancelled before it announced "
                                             "a file\nskiffline: receiving "));
            EXPECT_THAT(in->err(), HasSubstr("refused 1: a connection from 127.0.0.1"));
        }
    }
}

// A receiver remembered from a terminal that comes back with another key (its identity file
// made anew) is refused loudly, without a question, and nothing is written.
TEST_F(Keys, AReceiverWithAChangedKeyIsRefusedWithoutAQuestion) {
    const std::string file = write("f.bin", sample(5000));
    std::string remembered;
    std::string oldKey;
    {
        auto in = keyedReceiver();
        oldKey = printedKey(*in);
        auto out = askingSender(file);
        ASSERT_TRUE(out);
        out->type("y\n");
        ASSERT_EQ(out->wait(), 0) << out->out();
        EXPECT_EQ(in->wait(), 0) << in->err();
        remembered = read(knownReceivers());
        ASSERT_EQ(remembered, "127.0.0.1:" + port() + " " + oldKey + "\n");
    }
    fs::remove_all(inbox());
    fs::create_directories(inbox());
    ASSERT_TRUE(fs::remove(dir_ / "receiver-config/skiffline/identity.key"));
    auto in = keyedReceiver();
    const std::string newKey = printedKey(*in);
    ASSERT_EQ(newKey.size(), 64u) << in->err();
    ASSERT_NE(newKey, oldKey);
    // The remembered line, for the port this receiver listens on.
    const std::string line = "127.0.0.1:" + port() + " " + oldKey + "\n";
    rememberReceivers(line);
    auto out = keyedSender(file, {}, CommandProcess::Streams::Terminal);
    EXPECT_EQ(out->wait(), 1) << out->out();
    EXPECT_EQ(in->wait(), 1) << in->err();
    EXPECT_THAT(out->out(), HasSubstr("THE RECEIVER'S KEY HAS CHANGED: 127.0.0.1:" + port() +
                                      " shows the key " + newKey));
    EXPECT_THAT(out->out(), HasSubstr(" remembers " + oldKey));
    EXPECT_THAT(out->out(), Not(HasSubstr(kQuestionEnd)));
    EXPECT_THAT(in->err(), Not(HasSubstr("receiving"))) << "the announcement arrived";
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(read(knownReceivers()), line);
}

TEST_F(Keys, TheReceiversPrintedKeyIsTheOneToExpect) {
    const std::string content = sample(20000);
    const std::string file = write("f.bin", content);
    auto in = keyedReceiver();
    const std::string key = printedKey(*in);
    auto out = keyedSender(file, {"--expect", key, "--require-encryption"});
    EXPECT_EQ(out->wait(), 0) << out->err();
    EXPECT_EQ(in->wait(), 0) << in->err();
    EXPECT_EQ(read(inbox() / "f.bin"), content);
    EXPECT_THAT(in->err(), HasSubstr("the sender's key "));
    EXPECT_THAT(in->err(), Not(HasSubstr("not encrypted")));
    EXPECT_FALSE(fs::exists(knownReceivers())) << "--expect does not consult or fill the file";
}

// A peer of the plain protocol: the transfer goes in plain and both commands say so, unless
// --require-encryption refuses it with the status of a refusal and nothing of the file moves.
TEST_F(Keys, ABasePeerGoesInPlainWithANoticeUnlessEncryptionIsRequired) {
    const std::string file = write("f.bin", sample(100));
    for (const bool required : {false, true}) {
        SCOPED_TRACE(required ? "required" : "not required");
        const std::vector<std::string> options =
            required ? std::vector<std::string>{"--require-encryption"}
                     : std::vector<std::string>{};
        {
            SCOPED_TRACE("a base sender");
            fs::remove_all(inbox());
            fs::create_directories(inbox());
            auto in = keyedReceiver(options);
            RawPeer peer = RawPeer::connectTo(port_);
            peer.take(4);
            peer.take(256, 200ms);  // our receiver's field, with its offer of TLS
            peer.send(wire("010$f.bin$3$"));
            if (required) {
                EXPECT_EQ(peer.take(4), wire("040$"));
                EXPECT_EQ(in->wait(), 1);
                EXPECT_THAT(in->err(), HasSubstr("cannot encrypt"));
                EXPECT_TRUE(received().empty());
            } else {
                EXPECT_EQ(peer.take(4), wire("020$"));
                peer.send(wire("020$abc"));
                EXPECT_EQ(peer.take(4), wire("999$"));
                peer.send(wire("030$"));
                EXPECT_EQ(in->wait(), 0) << in->err();
                EXPECT_THAT(in->err(), HasSubstr("NOT ENCRYPTED"));
                EXPECT_THAT(in->err(), HasSubstr("; not encrypted\n"));
            }
        }
        {
            SCOPED_TRACE("a base receiver");
            RawListener listener;
            std::vector<std::string> args{"send"};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"127.0.0.1", std::to_string(listener.port()), file});
            CommandProcess out(args, CommandProcess::Streams::Pipes, senderHome());
            auto peer = listener.accept();
            ASSERT_TRUE(peer);
            peer->send(wire("010$"));
            if (required) {
                EXPECT_EQ(peer->take(4), wire("040$"));  // after the wait for a field, refused
                EXPECT_EQ(out.wait(), 1);
                continue;
            }
            EXPECT_EQ(peer->take(14), wire("010$f.bin$100$"));
            peer->send(wire("020$"));
            EXPECT_EQ(peer->take(104).size(), 104u);
            peer->send(wire("999$"));
            EXPECT_EQ(peer->take(4), wire("030$"));
            EXPECT_EQ(out.wait(), 0) << out.err();
            EXPECT_THAT(out.err(), HasSubstr("NOT ENCRYPTED"));
        }
    }
}

}  // namespace
}  // namespace skiffline::testing
