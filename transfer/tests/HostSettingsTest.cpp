// What a C++ host may set on FileIN beyond its interface: which peers it takes a connection
// from, and whether a transfer that does not complete leaves its partial file.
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
    RawPeer stranger(static_cast<quint16>(in.LocalPort()),
                     QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_TRUE(stranger.closedByControl());
    EXPECT_TRUE(stranger.take(64, 0).isEmpty()) << "no greeting for a stranger";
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
    std::vector<QByteArray> sends;  // after the announcement and the data request
    bool closes;                    // the sender then closes the connection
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
        RawPeer sender(static_cast<quint16>(in.LocalPort()));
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
    RawPeer sender(static_cast<quint16>(in.LocalPort()));
    announceAsOurs(sender, 2000);
    sender.send(wire("020$", Bytes(1024, 1)));
    sender.close();
    ASSERT_TRUE(waitFor([&] { return inLog.hasPrefix("SockError"); }));
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt.part"), Bytes(1024, 1));
}

}  // namespace
}  // namespace skiffline
