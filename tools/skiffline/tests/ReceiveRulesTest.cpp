// What the receiver takes, tried as a careless user and a hostile sender would: existing files,
// hidden names, names that leave the folder, senders it was not told to take, sizes that are no
// sizes. Both sides are ours unless a raw peer stands for the sender.
#include <functional>

#include "tools/skiffline/tests/CommandFixture.h"

namespace skiffline::testing {
namespace {

struct Refused {
    const char* name;
    std::function<void(const fs::path& in)> before;  // what stands in the receive folder
    std::string remote;
    std::string rule;          // the reason, as the sender hears it
    std::string receiverSays;  // the receiver's line of ours, {in} for the receive folder
};

TEST_F(Skiffline, RefusalsEndBothSidesWithStatusOneAndSayWhy) {
    const Refused cases[] = {
        {"an existing file", [&](const fs::path& in) { writeAt(in / "notes.txt", "earlier"); },
         "notes.txt", "it already exists",
         "refused the name notes.txt from 127.0.0.1: {in}/notes.txt already exists; --overwrite "
         "replaces it"},
        {"a hidden name", nullptr, ".ssh/authorized_keys", "it names a hidden file or folder, .ssh",
         "refused the name .ssh/authorized_keys from 127.0.0.1: .ssh is hidden; --allow-hidden "
         "accepts hidden names"},
        {"a name that leaves the folder", nullptr, "../f", "it leads out of the folder",
         "refused the name ../f from 127.0.0.1: it leads out of the folder"},
        {"control characters", nullptr, "f\x1b]0;owned\x07", "it contains control characters",
         "refused the name \"f\\x1B]0;owned\\x07\" from 127.0.0.1: it contains control "
         "characters"},
        {"a link out of the folder",
         [&](const fs::path& in) { fs::create_directory_symlink(dir_, in / "link"); }, "link/x",
         "it leads out of the folder through a link",
         "refused the name link/x from 127.0.0.1: it leads out of the folder through a link"},
        {"a folder of that name", [&](const fs::path& in) { fs::create_directories(in / "taken"); },
         "taken", "a folder of that name exists",
         "refused the name taken from 127.0.0.1: {in}/taken is a folder"},
        {"a name too long", nullptr, std::string(300, 'n'),
         "a part of it is longer than the receiver's file system allows",
         "refused the name " + std::string(300, 'n') +
             " from 127.0.0.1: a part of it is longer than 255 bytes"},
    };
    const std::string file = write("f.bin", sample(3000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(inbox());
        fs::create_directories(inbox());
        if (c.before) c.before(inbox());
        const auto before = received();
        auto in = receiver();
        auto out = sender({file, c.remote});
        EXPECT_EQ(out->wait(), 1);
        EXPECT_EQ(in->wait(), 1);
        std::string says = c.receiverSays;
        if (const auto at = says.find("{in}"); at != std::string::npos)
            says.replace(at, 4, inbox().string());
        EXPECT_THAT(in->err(), HasSubstr("\nskiffline: " + says + "\n"));
        EXPECT_THAT(in->err(), HasSubstr("error -2147221504 \"Refused file name "));
        EXPECT_THAT(out->err(), HasSubstr(": " + c.rule + "\n"));
        EXPECT_THAT(out->err(), HasSubstr("skiffline: the receiver refused the name "));
        EXPECT_THAT(in->err() + out->err(), Not(HasSubstr("\x1b"))) << "names are escaped";
        EXPECT_THAT(in->err(), Not(HasSubstr("receiving")));
        EXPECT_EQ(received(), before) << "nothing written, nothing removed";
        if (fs::exists(inbox() / "notes.txt")) {
            EXPECT_EQ(read(inbox() / "notes.txt"), "earlier");
        }
    }
}

struct Taken {
    const char* name;
    std::vector<std::string> options;
    std::string remote;
    std::string storedAs;
};

TEST_F(Skiffline, WhatTheOptionsAllowIsTakenAndSubfoldersAreMade) {
    const Taken cases[] = {
        {"an existing file with --overwrite", {"--overwrite"}, "notes.txt", "notes.txt"},
        {"a hidden name with --allow-hidden",
         {"--allow-hidden"},
         ".ssh/authorized_keys",
         ".ssh/authorized_keys"},
        {"subfolders that do not exist yet", {}, "sub/dir\\x.bin", "sub/dir/x.bin"},
    };
    writeAt(inbox() / "notes.txt", "earlier");
    const std::string content = sample(20000);
    const std::string file = write("f.bin", content);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = receiver(c.options);
        auto out = sender({file, c.remote});
        EXPECT_EQ(out->wait(), 0) << out->err();
        EXPECT_EQ(in->wait(), 0) << in->err();
        EXPECT_EQ(read(inbox() / c.storedAs), content);
        EXPECT_THAT(in->err(), HasSubstr("skiffline: receiving " + (inbox() / c.storedAs).string() +
                                         " (19.5 KiB, 20000 bytes) from 127.0.0.1, the "
                                         "sender's key "));
    }
}

// A sender that is not ours announces a size that is no size: nothing is said to be received,
// the error comes with a line that names the value, and the sender gets the cancel.
TEST_F(Skiffline, ASizeThatIsNoSizeIsAProtocolFailure) {
    for (const std::string size : {"-5", "12x", "99999999999999999999"}) {
        SCOPED_TRACE(size);
        auto in = receiver();
        RawPeer peer = RawPeer::connectTo(port_);
        EXPECT_EQ(peer.take(4), wire("010$"));
        peer.take(256, 200ms);  // our receiver's extension field
        peer.send(wire("010$a.bin$" + size + "$"));
        EXPECT_TRUE(peer.closedByPeer());
        EXPECT_EQ(peer.take(64, 0ms), wire("040$"));
        EXPECT_EQ(in->wait(), 2);
        EXPECT_THAT(in->err(), HasSubstr("\nskiffline: a.bin from 127.0.0.1: the announced "
                                         "size \"" +
                                         size + "\" is not a number of bytes\n"));
        EXPECT_THAT(withoutKeyLine(in->err()), ::testing::StartsWith("error "));
        EXPECT_THAT(in->err(), Not(HasSubstr("receiving")));
        EXPECT_TRUE(fs::is_empty(inbox()));
    }
}

// A stranger's connection is closed without a word and does not touch the transfer that waits
// for the right sender.
TEST_F(Skiffline, OnlyTheSendersOfFromAreTakenAndListeningGoesOn) {
    const std::string content = sample(5000);
    const std::string file = write("f.bin", content);
    auto in = receiver({"--from", "10.0.0.0/8", "--from", "127.0.0.1"});
    RawPeer stranger = RawPeer::connectTo(port_, "127.0.0.3");
    EXPECT_TRUE(stranger.closedByPeer());
    EXPECT_EQ(stranger.take(64, 0ms), "") << "no greeting";
    auto out = sender({file});
    EXPECT_EQ(out->wait(), 0) << out->err();
    EXPECT_EQ(in->wait(), 0) << in->err();
    EXPECT_EQ(read(inbox() / "f.bin"), content);
    EXPECT_THAT(in->err(), HasSubstr("skiffline: turned away a connection from 127.0.0.3: not "
                                     "among --from\n"));
}

}  // namespace
}  // namespace skiffline::testing
