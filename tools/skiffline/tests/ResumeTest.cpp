// skiffline send after a broken transfer: a receiver that kept its partial file gets only the
// rest, from a sender whose file begins with the bytes it holds, and the whole file otherwise.
#include <sys/stat.h>
#include <sys/xattr.h>

#include "tools/skiffline/tests/BreakAndResume.h"

namespace skiffline::testing {
namespace {

// A few MiB, broken on either side at the start, in the middle and near the end.
TEST_F(BreakAndResume, EveryBreakEndsWithTheSameFile) {
    breakAndResumeEach({{"the sender killed early", Killed::Sender, 0.1},
                        {"the sender killed half-way", Killed::Sender, 0.5},
                        {"the sender killed near the end", Killed::Sender, 0.95},
                        {"the receiver killed early", Killed::Receiver, 0.1},
                        {"the receiver killed half-way", Killed::Receiver, 0.5},
                        {"the receiver killed near the end", Killed::Receiver, 0.95}},
                       4u << 20);
}

// What the receiver holds is not gone on with when it is not the start of the file sent: a
// source changed since, a user's file of the partial file's name, a sender told not to.
TEST_F(BreakAndResume, OnlyTheStartOfTheSameFileIsGoneOnWith) {
    const std::uint64_t size = 1u << 20;
    const std::string content = sample(size);
    const std::string file = write("source.bin", content);
    struct Case {
        const char* name;
        std::function<void()> between;  // after the break
        std::vector<std::string> senderOptions;
        std::vector<std::string> left;  // in the receive folder at the end
    };
    std::string changed = content;
    changed[10] = static_cast<char>(changed[10] ^ 1);
    const std::string usersFile = content.substr(0, size / 2);
    const Case cases[] = {
        {"the source changed since", [&] { write("source.bin", changed); }, {}, {"f.bin"}},
        {"a user's file of the partial file's name",
         [&] { writeAt(inbox() / "f.bin.part", usersFile); },
         {},
         {"f.bin", "f.bin.part"}},
        {"--no-resume", [] {}, {"--no-resume"}, {"f.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("source.bin", content);
        fs::remove_all(inbox());
        fs::create_directories(inbox());
        if (std::string_view(c.name) != "a user's file of the partial file's name") {
            ASSERT_GT(breakAt(file, "f.bin", size, 0.5, Killed::Sender), 0u);
        }
        c.between();
        const auto [sent, received] = sendAgain(file, "f.bin", c.senderOptions);
        EXPECT_THAT(sent, Not(HasSubstr("resumed at")));
        EXPECT_THAT(received, Not(HasSubstr("resumed at")));
        EXPECT_TRUE(read(inbox() / "f.bin") == read(file)) << "the copy differs";
        EXPECT_EQ(this->received(), c.left);
        if (fs::exists(inbox() / "f.bin.part")) {
            EXPECT_TRUE(read(inbox() / "f.bin.part") == usersFile) << "the user's file changed";
        }
    }
}

// A partial file of the whole file, as a transfer broken just before its end leaves it: nothing
// travels again, and the summary's rate counts only what did (nothing), not the bytes found in
// place over the time the transfer took.
TEST_F(BreakAndResume, TheRateCountsOnlyWhatTravelled) {
    const std::string content = sample(1u << 20);
    const std::string file = write("source.bin", content);
    // Marked as the receiver marks its own partial files (PROTOCOL.md).
    const std::string partial = writeAt(inbox() / "f.bin.part", content);
    struct stat st {};
    ASSERT_EQ(::stat(partial.c_str(), &st), 0);
    const std::string mark = "inode=" + std::to_string(st.st_ino) + " name=f.bin";
    ASSERT_EQ(::setxattr(partial.c_str(), "user.skiffline.partial", mark.data(), mark.size(), 0),
              0);
    const auto [sent, received] = sendAgain(file, "f.bin");
    EXPECT_THAT(received, HasSubstr(", 0 B/s; resumed at 1.0 MiB of 1.0 MiB"));
    EXPECT_TRUE(read(inbox() / "f.bin") == content) << "the copy differs";
}

// A peer of the base protocol on either side sees no offer and no answer: a base sender gets the
// base data request from a receiver that holds a partial file of ours for its name, and a base
// receiver gets the base announcement.
TEST_F(BreakAndResume, ABasePeerOnEitherSideSeesNoResume) {
    const std::string file = write("source.bin", sample(1u << 20));
    ASSERT_GT(breakAt(file, "f.bin", 1u << 20, 0.5, Killed::Sender), 0u);
    {
        auto in = receiver({"--keep-partial"});
        RawPeer peer = RawPeer::connectTo(std::stoi(port()));
        peer.take(
            wire("010$Skiffline/1 window=512 bytes=33554432 confirm=1 digest=sha256 tls=1$").size());
        peer.send(wire("010$f.bin$3$"));
        EXPECT_EQ(peer.take(4), wire("020$"));
        peer.send(wire("020$abc"));
        EXPECT_EQ(peer.take(4), wire("999$"));
        peer.send(wire("030$"));
        EXPECT_EQ(in->wait(), 0) << in->err();
        EXPECT_EQ(read(inbox() / "f.bin"), "abc");
    }
    RawListener listener;
    auto out = std::make_unique<CommandProcess>(std::vector<std::string>{
        "send", "127.0.0.1", std::to_string(listener.port()), write("small.bin", "xyz")});
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    peer->send(wire("010$"));
    EXPECT_EQ(peer->take(wire("010$small.bin$3$").size()), wire("010$small.bin$3$"));
    peer->send(wire("020$"));
    EXPECT_EQ(peer->take(7), wire("020$xyz"));
    peer->send(wire("999$"));
    EXPECT_EQ(peer->take(4), wire("030$"));
    EXPECT_EQ(out->wait(), 0) << out->err();
}

}  // namespace
}  // namespace skiffline::testing
