// The commands between two sides of ours with keys of their own: whom each side refuses, and
// that a refusal leaves nothing behind. The channel, the switch and the bytes on the wire are the
// controls' tests' (transfer/tests/EncryptionTest.cpp).
#include <chrono>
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
    std::unique_ptr<CommandProcess> keyedSender(const std::string& file,
                                                std::vector<std::string> options = {}) {
        std::vector<std::string> args{"send"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"127.0.0.1", port(), file});
        return std::make_unique<CommandProcess>(args, CommandProcess::Streams::Pipes, senderHome());
    }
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
            writeAt(knownReceivers(), known);
            fs::permissions(knownReceivers(), fs::perms::owner_read | fs::perms::owner_write);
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
        if (c.known)
            EXPECT_EQ(read(knownReceivers()), [&] {
                std::string known = c.known;
                return known.replace(known.find("{port}"), 6, port());
            }());
        if (!c.known) EXPECT_FALSE(fs::exists(knownReceivers()));
    }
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
