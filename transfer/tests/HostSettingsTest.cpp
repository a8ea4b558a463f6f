// What a C++ host may set on FileIN beyond its interface: which peers it takes a connection
// from, whether a transfer that does not complete leaves its partial file, whether a file at the
// destination may be replaced, and how large a file may be.
#include "transfer/tests/ControlsFixture.h"

namespace skiffline {
namespace {

TEST_F(Controls, APeerTheHostDoesNotTakeIsTurnedAwayAndListeningGoesOn) {
    std::vector<std::u16string> asked;
    in.setPeerFilter([&](const std::u16string& address) {
        asked.push_back(address);
        return address == u"127.0.0.1";
    });
    listen();
    RawPeer stranger = RawPeer::connectTo(in.LocalPort(), "127.0.0.2");
    EXPECT_TRUE(stranger.closedByPeer());
    EXPECT_TRUE(stranger.take(64, 0ms).empty()) << "no greeting for a stranger";
    EXPECT_EQ(stateOf(in), kListening);
    EXPECT_TRUE(inLog.entries.empty());

    const Bytes content = testing::randomBytes(5000, 3);
    prepareSender(content, 1028);
    out.setRemotePort(in.LocalPort());
    out.Connect();
    ASSERT_TRUE(bothHave("FileComplete"));
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.bin"), content);
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"127.0.0.2", u"127.0.0.1"}));
    EXPECT_EQ(in.RemoteIP().toText(), u"127.0.0.1");
}

struct Unfinished {
    const char* name;
    std::vector<std::string> sends;  // after the announcement and the data request
    bool closes;                     // the sender then closes the connection
};

// However a transfer ends early, without keepPartial nothing of it stays, and the file of that
// name is the one that was there before.
TEST_F(Controls, WithoutKeepPartialAnUnfinishedTransferLeavesNoPartialFile) {
    const Unfinished cases[] = {
        {"the sender cancels", {wire("020$", Bytes(1024, 1)), wire("040$")}, false},
        {"the sender goes away", {wire("020$", Bytes(1024, 1))}, true},
        {"the sender sends more than it announced",
         {wire("020$", Bytes(1024, 1)), wire("020$", Bytes(1024, 1)), wire("020$", Bytes(1024, 1))},
         false},
    };
    const Bytes earlier{'o', 'l', 'd'};
    in.setKeepPartial(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(receiveFolder() / "a.txt", earlier);
        listenAfresh();
        RawPeer sender = RawPeer::connectTo(in.LocalPort());
        announceAsOurs(sender, 2000);
        ASSERT_EQ(in.partialFile(), u16(receiveFolder() / "a.txt.part"));
        EXPECT_TRUE(fs::exists(receiveFolder() / "a.txt.part"));
        for (const auto& bytes : c.sends) sender.send(bytes);
        if (c.closes) sender.close();
        ASSERT_TRUE(waitFor([&] { return inLog.has("Canceled") || inLog.hasPrefix("SockError"); }));
        EXPECT_FALSE(fs::exists(receiveFolder() / "a.txt.part"));
        EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt"), earlier);
    }
    // By default what arrived stays, as the published control keeps it.
    in.setKeepPartial(true);
    listenAfresh();
    RawPeer sender = RawPeer::connectTo(in.LocalPort());
    announceAsOurs(sender, 2000);
    sender.send(wire("020$", Bytes(1024, 1)));
    sender.close();
    ASSERT_TRUE(waitFor([&] { return inLog.hasPrefix("SockError"); }));
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt.part"), Bytes(1024, 1));
}

struct Admission {
    const char* name;
    bool overwrite;
    std::uint64_t maxSize;
    std::uint64_t announced;
    const char* refusal;  // what the sender is told; nullptr: the file is taken
};

// A sender of this library announces a.txt, which exists; every refusal comes before anything is
// opened, and the sender hears its reason.
TEST_F(Controls, TheHostsOverwriteAndSizeChoicesRefuseBeforeAnythingIsOpened) {
    const Admission cases[] = {
        {"replaced, as the published control does", true, 0, 10, nullptr},
        {"an existing file without overwrite", false, 0, 10, "it already exists"},
        {"at the size limit", true, 10, 10, nullptr},
        {"over the size limit", true, 9, 10,
         "it is larger than the receiver takes (at most 9 bytes)"},
        {"beyond the free space", true, 0, std::uint64_t(1) << 60,
         "it is larger than the free space of the receiver's folder ("},
    };
    EXPECT_TRUE(in.overwrite()) << "the published control's behaviour by default";
    EXPECT_EQ(in.maxSize(), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(receiveFolder() / "a.txt", Bytes{'o', 'l', 'd'});
        in.setOverwrite(c.overwrite);
        in.setMaxSize(c.maxSize);
        listenAfresh();
        RawPeer sender = RawPeer::connectTo(in.LocalPort());
        ASSERT_EQ(sender.take(kOurGreeting.size()), kOurGreeting);
        const auto a = protocol::announcement(u"a.txt", c.announced, 1024, 4);
        sender.send(bytesOf(a));
        if (!c.refusal) {
            ASSERT_EQ(sender.take(4), wire("020$"));
            sender.send(wire("020$", Bytes(10, 1)));
            EXPECT_EQ(sender.take(4), wire("999$"));
            sender.send(wire("030$"));
            ASSERT_TRUE(waitFor([&] { return inLog.has("FileComplete"); }));
            EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt"), Bytes(10, 1));
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return inLog.hasPrefix("SockError"); }));
        EXPECT_TRUE(sender.closedByPeer());
        EXPECT_TRUE(sender.take(256, 0ms).starts_with(wire("040$Skiffline/1 reason=refused text=") +
                                                      std::string(c.refusal)));
        EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt"), (Bytes{'o', 'l', 'd'}));
        EXPECT_FALSE(fs::exists(receiveFolder() / "a.txt.part")) << "nothing was opened";
    }
}

// Without overwrite, a file that appears at the name during the transfer is not replaced: the
// transfer fails with the reason, and the partial file goes as for any failure.
TEST_F(Controls, WithoutOverwriteAFileThatAppearsMeanwhileStays) {
    in.setOverwrite(false);
    in.setKeepPartial(false);
    listen();
    RawPeer sender = RawPeer::connectTo(in.LocalPort());
    announceAsOurs(sender, 1500);
    sender.send(wire("020$", Bytes(1024, 1)));
    EXPECT_EQ(sender.take(4), wire("999$"));
    testing::writeFile(receiveFolder() / "a.txt", Bytes{'m', 'i', 'n', 'e'});
    sender.send(wire("020$", Bytes(476, 2)) + wire("030$"));
    ASSERT_TRUE(waitFor([&] { return inLog.hasPrefix("SockError"); }));
    EXPECT_EQ(inLog.entries.back(),
              "SockError -2147221504 : Refused file name \"a.txt\": a file of that name appeared "
              "during the transfer");
    EXPECT_FALSE(inLog.has("FileComplete"));
    EXPECT_TRUE(sender.closedByPeer());
    EXPECT_TRUE(
        contains(sender.take(256, 0ms),
                 wire("040$Skiffline/1 reason=refused text=a file of that name appeared during the "
                      "transfer$")));
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt"), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_FALSE(fs::exists(receiveFolder() / "a.txt.part"));
}

}  // namespace
}  // namespace skiffline
