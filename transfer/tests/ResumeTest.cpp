// Going on with a broken transfer between two controls of this library: the receiver offers the
// partial file of its own that it kept, the sender compares it with its file, and only what the
// receiver lacks travels. Whatever stands beside the destination, the finished file is the
// sender's, and nothing that was not the receiver's own is written to or removed.
#include <QCryptographicHash>
#include <fstream>

#include "platform/text/Unicode.h"
#include "transfer/Destination.h"
#include "transfer/tests/ControlsFixture.h"

namespace skiffline {
namespace {

constexpr std::int16_t kPacket = 1028;
constexpr std::size_t kChunk = kPacket - 4;

Bytes asBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A partial file as an earlier, broken transfer of the name leaves it: made by the receiver's
// own Destination, so marked as its own.
void leaveOwnPartial(const fs::path& folder, std::u16string_view name, const Bytes& bytes) {
    Destination d = Destination::beneath(folder, name);
    d.write(bytes);
    d.abandon();
}

// The same, of size bytes of which all but the last `written` are a hole: a large partial file
// that costs no disk.
void leaveSparseOwnPartial(const fs::path& folder, std::u16string_view name, std::uint64_t size,
                           const Bytes& written = {}) {
    Destination d = Destination::beneath(folder, name);
    d.abandon();
    const fs::path partial = folder / (platform::text::toUtf8(name) + ".part");
    fs::resize_file(partial, size - written.size());
    if (!written.empty()) {
        std::ofstream(partial, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(written.data()),
                   static_cast<std::streamsize>(written.size()));
    }
}

// What stands at "a.bin.part": a partial file of ours that a broken transfer left, one that a
// transfer under way still writes (another receiver's on the same folder), or a user's file.
enum class Beside { OwnPartial, OwnPartialInUse, UsersFile };

struct Case {
    const char* name;
    Beside beside;
    std::size_t held;    // bytes of what stands at "a.bin.part"
    bool heldIsPrefix;   // they are the source's first bytes (else others)
    bool senderResumes;  // FileOUT.resuming
    bool receiverKeeps;  // FileIN.keepPartial
    std::uint64_t resumedAt;
    bool besideStays;  // what stood at "a.bin.part" is still there afterwards
};

// Every way a partial name may be taken when the file is sent again, over 20 chunks and a bit.
TEST_F(Controls, ASecondTransferGoesOnOnlyFromThePrefixOfItsOwnPartialFile) {
    const Bytes content = testing::randomBytes(20 * kChunk + 333, 41);
    const std::size_t k = 7 * kChunk + 5;  // a partial file need not end at a chunk
    const Case cases[] = {
        {"its own partial file, the source's first bytes", Beside::OwnPartial, k, true, true, true,
         k, false},
        {"its own partial file of the whole file", Beside::OwnPartial, content.size(), true, true,
         true, content.size(), false},
        {"its own partial file of other bytes", Beside::OwnPartial, k, false, true, true, 0, false},
        {"its own partial file longer than the file", Beside::OwnPartial, content.size() + 9, false,
         true, true, 0, false},
        {"a user's file of the partial file's name", Beside::UsersFile, k, true, true, true, 0,
         true},
        {"a partial file another transfer writes", Beside::OwnPartialInUse, k, true, true, true, 0,
         true},
        {"a sender that does not resume", Beside::OwnPartial, k, true, false, true, 0, false},
        {"a receiver that keeps no partial files", Beside::OwnPartial, k, true, true, false, 0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(receiveFolder());
        fs::create_directories(receiveFolder());
        Bytes held = c.heldIsPrefix ? Bytes(content.begin(), content.begin() + c.held)
                                    : testing::randomBytes(c.held, 42);
        const fs::path partial = receiveFolder() / "a.bin.part";
        std::optional<Destination> underWay;
        if (c.beside == Beside::OwnPartial) {
            leaveOwnPartial(receiveFolder(), u"a.bin", held);
        } else if (c.beside == Beside::OwnPartialInUse) {
            underWay = Destination::beneath(receiveFolder(), u"a.bin");
            underWay->write(held);
        } else {
            testing::writeFile(partial, held);
        }
        outLog.entries.clear();
        out.Disconnect();
        in.setKeepPartial(c.receiverKeeps);
        out.setResuming(c.senderResumes);
        listenAfresh();
        prepareSender(content, kPacket);
        out.setRemotePort(in.LocalPort());
        out.Connect();
        ASSERT_TRUE(bothHave("FileComplete"));

        EXPECT_EQ(testing::readFile(receiveFolder() / "a.bin"), content);
        EXPECT_EQ(out.resumedAt(), c.resumedAt);
        EXPECT_EQ(in.resumedAt(), c.resumedAt);
        // The digests cover the whole file, the bytes the receiver already held too.
        EXPECT_EQ(platform::text::toUtf8(in.digest()), sha256Hex(content));
        EXPECT_TRUE(in.verified() && out.verified());
        // Only what the receiver lacked went over the wire, and the progress counts from there.
        const std::uint64_t rest = content.size() - c.resumedAt;
        const std::uint64_t chunks = (rest + kChunk - 1) / kChunk;
        EXPECT_EQ(static_cast<std::uint64_t>(out.BPS()), rest + 4 * chunks);
        EXPECT_EQ(std::count_if(outLog.entries.begin(), outLog.entries.end(),
                                [](const std::string& e) { return e.starts_with("Transfered"); }),
                  static_cast<std::ptrdiff_t>(chunks));
        if (chunks > 0) EXPECT_TRUE(outLog.hasPrefix("Transfered 100 "));
        EXPECT_EQ(fs::exists(partial), c.besideStays);
        if (c.besideStays) EXPECT_EQ(testing::readFile(partial), held);
        // Nothing else is left beside the file.
        EXPECT_EQ(std::distance(fs::directory_iterator(receiveFolder()), fs::directory_iterator()),
                  c.besideStays ? 2 : 1);
        in.Disconnect();
    }
}

// The first Transfered after the data starts counts the bytes the receiver held as done.
TEST_F(Controls, ProgressCountsTheResumedBytesAsDone) {
    const Bytes content = testing::randomBytes(4 * kChunk, 43);
    leaveOwnPartial(receiveFolder(), u"a.bin",
                    Bytes(content.begin(), content.begin() + 2 * kChunk));
    start(content, kPacket);
    ASSERT_TRUE(bothHave("FileComplete"));
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "Transfered 75 3.0 kb / 4.0 kb",
                                       "Transfered 100 4.0 kb / 4.0 kb", "FileComplete"}));
    EXPECT_EQ(inLog.entries,
              (Strings{"Connected", "Transfered 0 0 / 4.0 kb", "Transfered 75 3.0 kb / 4.0 kb",
                       "Transfered 100 4.0 kb / 4.0 kb", "FileComplete"}));
}

// A sender of the base protocol hears no offer, whatever the receiver holds: its data request is
// the base protocol's, and the file it sends replaces the partial file of ours.
TEST_F(Controls, ABaseSenderHearsNoOffer) {
    leaveOwnPartial(receiveFolder(), u"a.txt", Bytes(10, 'x'));
    listen();
    RawPeer sender = RawPeer::connectTo(in.LocalPort());
    ASSERT_EQ(sender.take(kOurGreeting.size()), kOurGreeting);
    sender.send(wire("010$a.txt$10$"));
    EXPECT_EQ(sender.take(4), wire("020$"));
    sender.send(wire("020$0123456789"));
    EXPECT_EQ(sender.take(4), wire("999$"));
    sender.send(wire("030$"));
    ASSERT_TRUE(waitFor([&] { return inLog.has("FileComplete"); }));
    EXPECT_TRUE(sender.quietFor(50ms));
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt"), asBytes("0123456789"));
    EXPECT_FALSE(fs::exists(receiveFolder() / "a.txt.part"));
    EXPECT_EQ(in.resumedAt(), 0u);
}

// What a sender of ours hears as the offer, and what the receiver makes of its answer: only the
// two offsets it may name, and the partial file it held stays as it was unless it is gone on with.
TEST_F(Controls, TheReceiverTakesOnlyTheAnswersItsOfferAllows) {
    const Bytes held = asBytes("01234");
    struct Answer {
        const char* answer;
        bool goesOn;
        const char* data;  // the rest of the file after the answer
    };
    const Answer answers[] = {
        {"Skiffline/1 from=5$", true, "020$56789030$"},
        {"Skiffline/1 from=0$", true, "020$0123456789030$"},
        {"Skiffline/1 from=4$", false, ""},
        {"020$56789", false, ""},
        {"Skiffline/1 from=99$", false, ""},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.answer);
        fs::remove_all(receiveFolder());
        fs::create_directories(receiveFolder());
        leaveOwnPartial(receiveFolder(), u"a.txt", held);
        listenAfresh();
        RawPeer sender = RawPeer::connectTo(in.LocalPort());
        ASSERT_EQ(sender.take(kOurGreeting.size()), kOurGreeting);
        sender.send(wire("010$a.txt$10$Skiffline/1 chunk=10 window=4 resume=1$"));
        const std::string offer = wire("Skiffline/1 offset=5 sha256=" + sha256Hex(held) + "$020$");
        EXPECT_EQ(sender.take(offer.size()), offer);
        sender.send(wire(a.answer) + wire(a.data));
        if (a.goesOn) {
            EXPECT_EQ(sender.take(4), wire("999$"));
            ASSERT_TRUE(waitFor([&] { return inLog.has("FileComplete"); }));
            EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt"), asBytes("0123456789"));
            EXPECT_FALSE(fs::exists(receiveFolder() / "a.txt.part"));
        } else {
            ASSERT_TRUE(waitFor([&] { return inLog.hasPrefix("SockError"); }));
            EXPECT_TRUE(sender.closedByPeer());
            EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt.part"), held);
            EXPECT_FALSE(fs::exists(receiveFolder() / "a.txt"));
        }
    }
}

// What a sender makes of a receiver's offer: it compares the prefix of its file and says where
// its data starts; an offer it did not ask for, or one that cannot be a prefix of its file, is
// a fault, answered with the cancel.
TEST_F(Controls, TheSenderComparesTheOfferWithItsFile) {
    const Bytes content = asBytes("0123456789");
    const std::string prefix = sha256Hex(asBytes("01234"));
    struct Offer {
        const char* name;
        bool resuming;
        std::string offer;
        const char* answer;  // nullptr: a fault
        const char* data;    // the data message that follows it, if any
    };
    const Offer offers[] = {
        {"the prefix", true, "Skiffline/1 offset=5 sha256=" + prefix + "$", "Skiffline/1 from=5$",
         "020$56789"},
        {"the whole file", true, "Skiffline/1 offset=10 sha256=" + sha256Hex(content) + "$",
         "Skiffline/1 from=10$", ""},
        {"other bytes", true, "Skiffline/1 offset=5 sha256=" + sha256Hex(asBytes("x")) + "$",
         "Skiffline/1 from=0$", "020$0123456789"},
        {"beyond the file", true, "Skiffline/1 offset=11 sha256=" + prefix + "$", nullptr, ""},
        {"without a digest", true, "Skiffline/1 offset=5$", nullptr, ""},
        {"a digest too short", true, "Skiffline/1 offset=5 sha256=abcd$", nullptr, ""},
        {"to a sender that asked for none", false, "Skiffline/1 offset=5 sha256=" + prefix + "$",
         nullptr, ""},
    };
    for (const auto& o : offers) {
        SCOPED_TRACE(o.name);
        outLog.entries.clear();
        out.Disconnect();
        out.setResuming(o.resuming);
        RawListener listener;
        std::optional<RawPeer> receiver;
        prepareSender(content, 14, u"a.txt");
        out.setRemotePort(listener.port());
        out.Connect();
        receiver = listener.accept();
        ASSERT_TRUE(receiver);
        receiver->send(wire("010$Skiffline/1 window=4$"));
        const auto announced = protocol::announcement(u"a.txt", 10, 10, 4, {}, false, o.resuming);
        EXPECT_EQ(receiver->take(announced.size()), bytesOf(announced));
        receiver->send(wire(o.offer + "020$"));
        if (!o.answer) {
            EXPECT_EQ(receiver->take(4), wire("040$"));
            EXPECT_TRUE(receiver->closedByPeer());
            EXPECT_TRUE(outLog.hasPrefix("SockError -2147221504 : Protocol failure"));
            continue;
        }
        const std::string expected = wire(std::string(o.answer) + o.data);
        EXPECT_EQ(receiver->take(expected.size()), expected);
        if (*o.data) receiver->send(wire("999$"));
        EXPECT_EQ(receiver->take(4), wire("030$"));
        ASSERT_TRUE(waitFor([&] { return outLog.has("FileComplete"); }));
    }
}

// A large partial file is hashed while the control's loop goes on: a cancel that came right
// behind the announcement (to the receiver) or behind the offer (to the sender) is acted on
// before any offer or answer goes, and the partial file stays as it was.
TEST_F(Controls, ALargePrefixIsHashedWhileTheLoopGoesOn) {
    constexpr std::uint64_t kHeld = std::uint64_t{256} << 20;
    {
        SCOPED_TRACE("the receiver's partial file");
        leaveSparseOwnPartial(receiveFolder(), u"a.txt", kHeld);
        listen();
        RawPeer sender = RawPeer::connectTo(in.LocalPort());
        ASSERT_EQ(sender.take(kOurGreeting.size()), kOurGreeting);
        sender.send(bytesOf(protocol::announcement(u"a.txt", kHeld + 10, 1024, 4, {}, false, true)) +
                    wire("040$"));
        ASSERT_TRUE(waitFor([&] { return inLog.has("Canceled"); }));
        EXPECT_TRUE(sender.quietFor(50ms));
        EXPECT_EQ(fs::file_size(receiveFolder() / "a.txt.part"), kHeld);
    }
    {
        SCOPED_TRACE("the sender's file");
        testing::writeFile(source(), {});
        fs::resize_file(source(), kHeld);
        out.setLocalFile(u16(source()));
        out.setRemoteFile(u"a.txt");
        out.setRemoteIP(u"127.0.0.1");
        out.setPacketSize(1028);
        RawListener listener;
        out.setRemotePort(listener.port());
        out.Connect();
        auto receiver = listener.accept();
        ASSERT_TRUE(receiver);
        receiver->send(wire("010$Skiffline/1 window=4$"));
        const auto announced = protocol::announcement(u"a.txt", kHeld, 1024, 4, {}, false, true);
        EXPECT_EQ(receiver->take(announced.size()), bytesOf(announced));
        receiver->send(wire("Skiffline/1 offset=" + std::to_string(kHeld - 1) +
                            " sha256=" + sha256Hex(asBytes("x")) + "$020$040$"));
        ASSERT_TRUE(waitFor([&] { return outLog.has("Canceled"); }));
        EXPECT_TRUE(receiver->quietFor(50ms));
    }
}

// A resume from a partial file large enough to be hashed on the digest's threads: the sender
// answers once both prefixes are hashed, and the digests that check the copy go on from theirs.
TEST_F(Controls, AResumeFromALargePrefixChecksTheWholeFile) {
    constexpr std::uint64_t kHeld = std::uint64_t{64} << 20;
    const Bytes tail = testing::randomBytes(3 * kChunk + 7, 44);
    const Bytes heldTail(tail.begin(), tail.begin() + 100);  // the last bytes the partial holds
    leaveSparseOwnPartial(receiveFolder(), u"a.bin", kHeld, heldTail);
    testing::writeFile(source(), {});
    fs::resize_file(source(), kHeld - heldTail.size());
    std::ofstream(source(), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(tail.data()),
               static_cast<std::streamsize>(tail.size()));
    listen();
    out.setLocalFile(u16(source()));
    out.setRemoteFile(u"a.bin");
    out.setRemoteIP(u"127.0.0.1");
    out.setPacketSize(kPacket);
    out.setRemotePort(in.LocalPort());
    out.Connect();
    ASSERT_TRUE(bothHave("FileComplete"));
    EXPECT_EQ(in.resumedAt(), kHeld);
    EXPECT_EQ(out.resumedAt(), kHeld);
    const std::uint64_t rest = tail.size() - heldTail.size();
    EXPECT_EQ(static_cast<std::uint64_t>(out.BPS()), rest + 4 * ((rest + kChunk - 1) / kChunk));
    QCryptographicHash whole(QCryptographicHash::Sha256);
    const QByteArray zeros(1 << 20, '\0');
    for (std::uint64_t at = 0; at < kHeld - heldTail.size(); at += zeros.size())
        whole.addData(QByteArrayView(zeros).first(static_cast<qsizetype>(
            std::min<std::uint64_t>(zeros.size(), kHeld - heldTail.size() - at))));
    whole.addData(QByteArrayView(reinterpret_cast<const char*>(tail.data()),
                                 static_cast<qsizetype>(tail.size())));
    EXPECT_EQ(platform::text::toUtf8(in.digest()), whole.result().toHex().toStdString());
    EXPECT_TRUE(in.verified() && out.verified());
    EXPECT_EQ(fs::file_size(receiveFolder() / "a.bin"), kHeld - heldTail.size() + tail.size());
}

// A receiver with room for the rest of a file but not for all of it takes the file when it holds
// a partial file of its own to offer: the partial file's bytes count as there, for the control's
// own check and for its host's. The partial file is sparse, larger than the free space.
TEST_F(Controls, AResumableFileNeedsRoomOnlyForTheRest) {
    const std::uint64_t held = 2 * fs::space(receiveFolder()).available + (std::uint64_t{1} << 30);
    leaveSparseOwnPartial(receiveFolder(), u"a.txt", held);
    const std::uint64_t size = held + 10;
    std::optional<std::u16string> hostsCheck = u"not asked";
    in.Connected.connect([&] { hostsCheck = in.sizeRefusal(size); });
    listen();
    RawPeer sender = RawPeer::connectTo(in.LocalPort());
    ASSERT_EQ(sender.take(kOurGreeting.size()), kOurGreeting);
    // The cancel behind it ends the transfer before the partial file is hashed for the offer.
    sender.send(bytesOf(protocol::announcement(u"a.txt", size, 1024, 4, {}, false, true)) +
                wire("040$"));
    ASSERT_TRUE(waitFor([&] { return inLog.has("Canceled") || inLog.hasPrefix("SockError"); }));
    EXPECT_TRUE(inLog.has("Canceled"));
    EXPECT_FALSE(inLog.hasPrefix("SockError"));
    EXPECT_EQ(hostsCheck, std::nullopt);
    EXPECT_TRUE(sender.quietFor(50ms)) << "no refusal";
    EXPECT_EQ(fs::file_size(receiveFolder() / "a.txt.part"), held);
    // Without the partial file, or from a sender that does not go on from one, the whole file
    // must fit, and is refused as it was.
    EXPECT_TRUE(in.sizeRefusal(size).has_value());
}

}  // namespace
}  // namespace skiffline
