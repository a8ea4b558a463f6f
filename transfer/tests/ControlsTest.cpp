/*
 * Drives FileIN and FileOUT over loopback, either against each other or one of them against a
 * hand-driven raw peer, and checks the events raised, the bytes on the wire, the files left on
 * disk and the reported errors. A transfer runs as greeting 010, announcement 010, data request
 * 020, data chunks 020 answered by 999, and end of file 030, while 040 cancels from either side.
 * The controls work on the test's own event loop, so a result can be checked only after a wait has
 * let that loop run. Handlers that steer a transfer are connected before it starts, and tables of
 * cases reuse one pair of controls, so logs, files and handlers are reset between cases.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <filesystem>
#include <optional>

#include "platform/testing/RaisesError.h"
#include "platform/text/Unicode.h"
#include "transfer/tests/ControlsFixture.h"

namespace skiffline {
namespace {

// File content full of separators and message codes, which must reach the file unchanged.
Bytes trickyContent(std::size_t n) {
    // The literal is split after each \xA7 because a hex escape takes in all hex digits that
    // follow: "\xA7030" would be read as one escape.
    const std::string pattern =
        "020\xA7"
        "030\xA7"
        "040\xA7"
        "999\xA7"
        "\xA7\xA7";
    // The pattern is 18 bytes long, so it does not line up with chunks of 1024: 1024 % 18 = 16,
    // and the second chunk begins with the two bare separators.
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
    return b;
}

TEST_F(Controls, TwoFullChunks) {
    const Bytes content = trickyContent(2048);
    // A packet is the 4-byte code "020$" and its data, so a packet size of 1028 carries 1024 bytes
    // and 2048 bytes make exactly two packets, with no short one at the end.
    start(content, 1028);
    ASSERT_TRUE(bothHave("FileComplete")) << ::testing::PrintToString(inLog.entries);
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "Transfered 50 1.0 kb / 2.0 kb",
                                       "Transfered 100 2.0 kb / 2.0 kb", "FileComplete"}));
    // Unlike the sender, the receiver also reports 0 percent, once the announcement is in and
    // before any data.
    EXPECT_EQ(inLog.entries,
              (Strings{"Connected", "Transfered 0 0 / 2.0 kb", "Transfered 50 1.0 kb / 2.0 kb",
                       "Transfered 100 2.0 kb / 2.0 kb", "FileComplete"}));
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.bin"), content);
    EXPECT_EQ(in.LocalFile().toText(), u"a.bin");
    EXPECT_EQ(in.FileSize().toText(), u"2048");
    EXPECT_EQ(in.RemoteIP().toText(), u"127.0.0.1");
    EXPECT_EQ(out.FileSize().toI32(), 2048);

    // Data messages count on the sender; on the receiver every byte that arrived.
    EXPECT_EQ(out.BPS(), 2 * 1028);
    // Reading BPS starts the count again, so the second read gives 0. An extra read before the
    // checks above or below would spoil them.
    EXPECT_EQ(out.BPS(), 0);
    // The sum is the announcement, two packets of 1028 and the end-of-file message. The digest
    // passed to endOfFile matters here only for its length, and the announcement must be built
    // with the same options the sender uses or its length differs.
    EXPECT_EQ(in.BPS(),
              static_cast<std::int32_t>(
                  protocol::announcement(u"a.bin", 2048, 1024,
                                         protocol::kReceiverWindowBytes / 1028, {}, true, true)
                      .size() +
                  2 * 1028 + protocol::endOfFile(Sha256Digest{}).size()));
    EXPECT_EQ(in.BPS(), 0);

    // Both sides took the file's digest, and the receiver's copy has the sender's.
    const std::u16string digest = platform::text::fromUtf8(sha256Hex(content));
    EXPECT_EQ(out.digest(), digest);
    EXPECT_EQ(in.digest(), digest);
    EXPECT_TRUE(out.verified());
    EXPECT_TRUE(in.verified());

    // The connection stays open until the hosts close it.
    EXPECT_EQ(stateOf(in), kConnected);
    // FileComplete does not close anything. When one side disconnects it is closed at once, while
    // the other moves to kClosing and stays there until its own host calls Disconnect.
    EXPECT_EQ(stateOf(out), kConnected);
    out.Disconnect();
    EXPECT_EQ(stateOf(out), kClosed);
    EXPECT_TRUE(waitFor([&] { return stateOf(in) == kClosing; }));
    in.Disconnect();
    EXPECT_EQ(stateOf(in), kClosed);
    EXPECT_TRUE(testing::journal().reports.empty());
}

// The percentage drops its fraction: 1024 of 1500 bytes is 68.27, shown as 68. The sizes are
// rounded to one decimal: 1500 / 1024 = 1.46, shown as 1.5 kb.
TEST_F(Controls, ShortLastChunk) {
    const Bytes content = testing::randomBytes(1500, 1);
    start(content, 1028);
    ASSERT_TRUE(bothHave("FileComplete"));
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "Transfered 68 1.0 kb / 1.5 kb",
                                       "Transfered 100 1.5 kb / 1.5 kb", "FileComplete"}));
    EXPECT_EQ(inLog.entries,
              (Strings{"Connected", "Transfered 0 0 / 1.5 kb", "Transfered 68 1.0 kb / 1.5 kb",
                       "Transfered 100 1.5 kb / 1.5 kb", "FileComplete"}));
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.bin"), content);
}

// With no data there is no chunk to report on: the sender goes straight to 100 with a bare "0" and
// no total, and the receiver has its opening 0 percent and nothing more before FileComplete. The
// file must still be created.
TEST_F(Controls, EmptyFile) {
    start({}, 1028);
    ASSERT_TRUE(bothHave("FileComplete"));
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "Transfered 100 0", "FileComplete"}));
    EXPECT_EQ(inLog.entries, (Strings{"Connected", "Transfered 0 0 / 0 b", "FileComplete"}));
    EXPECT_TRUE(fs::exists(receiveFolder() / "a.bin"));
    EXPECT_EQ(fs::file_size(receiveFolder() / "a.bin"), 0u);
}

// The old file is 5000 bytes and the new one 1500, so comparing the whole content also shows that
// none of the old 3500-byte tail is left.
TEST_F(Controls, LongerExistingDestinationEndsExactlyAsLongAsTheFile) {
    testing::writeFile(receiveFolder() / "a.bin", Bytes(5000, 0xEE));
    const Bytes content = testing::randomBytes(1500, 2);
    start(content, 1028);
    ASSERT_TRUE(bothHave("FileComplete"));
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.bin"), content);
}

TEST_F(Controls, HostChoosesTheDestinationInConnected) {
    const fs::path chosen = dir / "elsewhere" / "chosen.bin";
    fs::create_directories(chosen.parent_path());
    // During Connected, LocalFile holds the name just as the sender announced it and the size is
    // already known. What the handler stores there replaces the name before the file is opened, so
    // a name that would be refused by itself does no harm when the host picks its own path.
    in.Connected.connect([&] {
        EXPECT_EQ(in.LocalFile().toText(), u"sub/../../../etc/evil");
        EXPECT_EQ(in.FileSize().toText(), u"1500");
        in.setLocalFile(platform::Variant(u16(chosen)));
    });
    const Bytes content = testing::randomBytes(1500, 3);
    start(content, 1028, u"sub/../../../etc/evil");
    ASSERT_TRUE(bothHave("FileComplete"));
    EXPECT_EQ(testing::readFile(chosen), content);
    // Not even a partial file may appear in the receive folder, since the chosen path lies
    // elsewhere.
    EXPECT_TRUE(fs::is_empty(receiveFolder()));
}

TEST_F(Controls, SenderCancels) {
    // Cancels from inside the sender's first progress event. That comes after one chunk, 1024 of
    // 100000 bytes, which is 1 percent, and no further progress may be raised after it.
    out.Transfered.connect([&](std::int32_t&, std::u16string&) { out.Cancel(); });
    start(testing::randomBytes(100000, 4), 1028);
    ASSERT_TRUE(bothHave("Canceled"));
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "Transfered 1 1.0 kb / 97.7 kb", "Canceled"}));
    EXPECT_TRUE(waitFor([&] { return stateOf(in) == kClosed; }));
    // Gives late events time to arrive, so that a second Canceled or a stray FileComplete would be
    // in the log when it is checked.
    QTest::qWait(100);
    EXPECT_EQ(inLog.count("Canceled"), 1u);
    EXPECT_FALSE(inLog.has("FileComplete"));
    EXPECT_FALSE(fs::exists(receiveFolder() / "a.bin"));
    // Data goes to a ".part" file, and the final name appears only when the transfer completes. A
    // cancel therefore leaves the partial file and no a.bin.
    EXPECT_TRUE(fs::exists(receiveFolder() / "a.bin.part")) << "the partial file stays";
    EXPECT_EQ(stateOf(out), kClosed);
}

TEST_F(Controls, ReceiverCancels) {
    in.Transfered.connect([&](std::int32_t& percent, std::u16string&) {
        // The receiver's first Transfered is the 0 percent one, raised before any data. Skipping
        // it makes the cancel fall after a chunk has been received.
        if (percent > 0) in.Cancel();
    });
    start(testing::randomBytes(100000, 5), 1028);
    ASSERT_TRUE(bothHave("Canceled"));
    QTest::qWait(100);
    EXPECT_EQ(outLog.count("Canceled"), 1u);
    EXPECT_FALSE(outLog.has("FileComplete"));
    EXPECT_EQ(inLog.count("Canceled"), 1u);
    EXPECT_TRUE(fs::exists(receiveFolder() / "a.bin.part"));
    EXPECT_EQ(stateOf(in), kClosed);
}

TEST_F(Controls, ListenOnPortZeroKeepsThePortUsed) {
    // Port 0 lets the system pick a free port. LocalPort must then give the real one, because the
    // peer below, and start() in the fixture, connect to what it returns.
    listen();
    EXPECT_GT(in.LocalPort(), 0);
    EXPECT_EQ(stateOf(in), kListening);
    RawPeer peer = RawPeer::connectTo(in.LocalPort());
    EXPECT_EQ(peer.take(4), wire("010$"));
    EXPECT_EQ(stateOf(in), kConnected);
}

TEST_F(Controls, ListenOnAPortInUseFailsToTheHost) {
    listen();
    FileIN second;
    second.setLocalIP(u"127.0.0.1");
    second.setLocalPort(in.LocalPort());
    // 10048 is the Winsock code for an address already in use. Listen throws it to the caller, and
    // also leaves an entry in the pending list that names the procedure it came from.
    EXPECT_THAT([&] { second.Listen(); }, platform::testing::RaisesError(10048));
    ASSERT_FALSE(testing::journal().pending.empty());
    EXPECT_EQ(testing::journal().pending.back().procedure, u"Listen");
}

TEST_F(Controls, ConnectRefusals) {
    listen();
    out.setRemoteIP(u"127.0.0.1");
    out.setRemotePort(in.LocalPort());
    out.setRemoteFile(u"a.bin");
    out.setPacketSize(1028);
    out.setLocalFile(u16(dir.folder()));
    // Each refused Connect adds one SockError and leaves the control closed, so it can be called
    // again straight away. The log below is in the order of the calls: a folder, a missing file,
    // three packet sizes, four names.
    out.Connect();
    out.setLocalFile(u16(dir / "missing"));
    out.Connect();
    testing::writeFile(source(), Bytes(10));
    out.setLocalFile(u16(source()));
    // The code takes 4 bytes of a packet, so a size of 4 leaves no room for data.
    for (const std::int16_t size : {4, 0, -1}) {
        out.setPacketSize(size);
        out.Connect();
    }
    // The smallest size that is accepted: 4 bytes of code and one of data. A valid size is needed
    // here so that the refusals that follow are about the name.
    out.setPacketSize(5);
    for (const std::u16string name : {u"", u"a\u00A7b", u"\u0105.txt", u"\u65E5\u672C"}) {
        out.setRemoteFile(name);
        out.Connect();
    }
    EXPECT_EQ(
        outLog.entries,
        (Strings{"SockError Invalid File!", "SockError Invalid File!",
                 "SockError Invalid packet size", "SockError Invalid packet size",
                 "SockError Invalid packet size", "SockError Invalid remote file name: it is empty",
                 "SockError Invalid remote file name: it holds the separator \u00A7",
                 "SockError Invalid remote file name: it holds characters outside the code page",
                 "SockError Invalid remote file name: it holds characters outside the code page"}));
    EXPECT_EQ(stateOf(out), kClosed);
    // The receiver would leave kListening if a connection came in, so its unchanged state after
    // this wait shows that the refusals happen before any connecting.
    QTest::qWait(50);
    EXPECT_EQ(stateOf(in), kListening) << "nothing connected";
}

TEST_F(Controls, ConnectionRefusedIsASocketError) {
    const testing::RefusingPort refusing;
    ASSERT_GT(refusing.port(), 0);
    prepareSender(Bytes(10), 1028);
    out.setRemotePort(refusing.port());
    out.Connect();
    // Only the number is compared, 10061 for a refused connection, as the text after it is not
    // fixed by this test. The state afterwards is kError, not kClosed.
    ASSERT_TRUE(waitFor([&] { return outLog.hasPrefix("SockError 10061 : "); }));
    EXPECT_EQ(stateOf(out), kError);
}

TEST_F(Controls, ConnectWhileConnectedIsRefusedBySocketLayer) {
    start(Bytes(10), 1028);
    ASSERT_TRUE(bothHave("FileComplete"));
    // The connection is still open after FileComplete, so this second Connect fails in the socket
    // layer. That failure is thrown to the caller, where a bad file or packet size raises
    // SockError instead.
    EXPECT_THROW(out.Connect(), platform::Error);
    EXPECT_EQ(testing::journal().pending.back(),
              (testing::RecordingErrorReport::Location{u"FileOUT", u"Connect"}));
}

TEST_F(Controls, RefusedNameCancelsTheSenderAndIsReported) {
    start(Bytes(3000, 1), 1028, u"../escape.bin");
    // The two sides finish independently, so both are waited for. The entries are read by index
    // below, which throws if the receiver has not logged its error yet.
    ASSERT_TRUE(waitFor([&] { return outLog.has("Canceled") && inLog.hasPrefix("SockError"); }));
    EXPECT_EQ(inLog.entries.at(0), "Connected");
    EXPECT_EQ(inLog.entries.at(1), "Transfered 0 0 / 2.9 kb");
    EXPECT_EQ(
        inLog.entries.at(2).rfind("SockError -2147221504 : Refused file name \"../escape.bin\"", 0),
        0u);
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "Canceled"}));
    EXPECT_FALSE(fs::exists(dir / "escape.bin"));
    EXPECT_FALSE(fs::exists(dir / "escape.bin.part"));
    const auto& reports = testing::journal().reports;
    ASSERT_EQ(reports.size(), 1u);
    // The call stack lists the innermost procedure first: the name is refused in ReadyFile, which
    // was called while handling arrived data.
    EXPECT_EQ(reports[0].callStack,
              (std::vector<testing::RecordingErrorReport::Location>{
                  {u"FileIN", u"ReadyFile"}, {u"FileIN", u"Socket_DataArrival"}}));
    EXPECT_EQ(reports[0].number, platform::kObjectErrorBase);
}

TEST_F(Controls, UncreatableDestinationCancelsTheSender) {
    // A file stands where the name has a folder: the folder cannot be made.
    testing::writeFile(receiveFolder() / "no", Bytes{1});
    start(Bytes(3000, 1), 1028, u"no/such/folder.bin");
    ASSERT_TRUE(
        waitFor([&] { return outLog.has("Canceled") && inLog.hasPrefix("SockError 76 : "); }));
    EXPECT_EQ(testing::journal().reports.size(), 1u);
}

// The sender as a receiver of the base protocol sees it: exactly its bytes, strict stop-and-wait,
// unexpected codes ignored.
TEST_F(Controls, SenderBytesOnTheWireToABaseReceiver) {
    // The bare greeting names no extensions, so the sender must keep to the base protocol: an
    // announcement of name and size alone, and one chunk at a time.
    RawListener listener;
    std::optional<RawPeer> receiver;
    const Bytes content = testing::randomBytes(1500, 6);
    prepareSender(content, 1028, u"a.txt");
    out.setRemotePort(listener.port());
    out.Connect();
    receiver = listener.accept();
    ASSERT_TRUE(receiver);
    // An unknown code is not a greeting, so it must not bring out the announcement.
    receiver->send(wire("777$"));
    EXPECT_TRUE(receiver->quietFor(50ms));
    receiver->send(wire("010$"));
    // "010$" is 4 bytes, "a.txt$" 6 and "1500$" 5, which makes 15.
    EXPECT_EQ(receiver->take(15), wire("010$a.txt$1500$"));
    EXPECT_TRUE(receiver->quietFor(150ms)) << "nothing follows the announcement";
    receiver->send(wire("777$020$"));
    EXPECT_EQ(receiver->take(1028), wire("020$", Bytes(content.begin(), content.begin() + 1024)));
    EXPECT_TRUE(receiver->quietFor(50ms)) << "stop and wait";
    receiver->send(wire("999$"));
    // The last packet holds what is left, 1500 - 1024 = 476 bytes, and its 4-byte code. It is not
    // padded to the packet size.
    EXPECT_EQ(receiver->take(480), wire("020$", Bytes(content.begin() + 1024, content.end())));
    receiver->send(wire("999$"));
    EXPECT_EQ(receiver->take(4), wire("030$"));
    EXPECT_TRUE(waitFor([&] { return outLog.has("FileComplete"); }));
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "Transfered 68 1.0 kb / 1.5 kb",
                                       "Transfered 100 1.5 kb / 1.5 kb", "FileComplete"}));
}

TEST_F(Controls, SenderStopsWhenTheReceiverCancels) {
    RawListener listener;
    auto receiver = takeFirstChunkOf5000(listener);
    ASSERT_TRUE(receiver);
    receiver->send(wire("040$"));
    ASSERT_TRUE(waitFor([&] { return outLog.has("Canceled"); }));
    // An acknowledgement that crosses with the cancel would normally release the next chunk. After
    // the cancel it must have no effect.
    receiver->send(wire("999$"));
    EXPECT_TRUE(receiver->quietFor(100ms)) << "no chunk after the cancel";
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "Transfered 20 1.0 kb / 4.9 kb", "Canceled"}));
    EXPECT_EQ(stateOf(out), kConnected) << "the connection stays until the host closes it";
}

TEST_F(Controls, SenderStopsAndTellsTheHostWhenTheConnectionCloses) {
    RawListener listener;
    auto receiver = takeFirstChunkOf5000(listener);
    ASSERT_TRUE(receiver);
    receiver->close();
    // A close by the peer in mid-transfer raises SockError 10053 and leaves the sender in
    // kClosing. Nothing goes to the error report, and the host still has to call Disconnect to
    // reach kClosed.
    ASSERT_TRUE(waitFor([&] { return stateOf(out) == kClosing; }));
    EXPECT_EQ(outLog.entries,
              (Strings{"Connected", "Transfered 20 1.0 kb / 4.9 kb",
                       "SockError 10053 : The remote host closed the connection before the "
                       "transfer was complete"}));
    EXPECT_TRUE(testing::journal().reports.empty());
    out.Disconnect();
    EXPECT_EQ(stateOf(out), kClosed);
}

TEST_F(Controls, FailingFileSizeDuringTheAnnouncementIsReportedOnce) {
    RawListener listener;
    std::optional<RawPeer> receiver;
    prepareSender(Bytes(100), 1028);
    out.setRemotePort(listener.port());
    out.Connect();
    receiver = listener.accept();
    ASSERT_TRUE(receiver);
    // Connect has already accepted the file, and its size is read again when the greeting arrives.
    // Removing the file between the two makes the announcement itself fail.
    fs::remove(source());
    receiver->send(wire("010$"));
    EXPECT_EQ(receiver->take(4), wire("040$")) << "the receiver is not left waiting";
    ASSERT_TRUE(waitFor([&] { return outLog.hasPrefix("SockError"); }));
    EXPECT_EQ(outLog.entries, (Strings{"Connected", "SockError 53 : File not found"}));
    const auto& reports = testing::journal().reports;
    ASSERT_EQ(reports.size(), 1u);
    // Innermost first: the error passes up through three procedures, yet it is reported once and
    // raised as one SockError.
    EXPECT_EQ(reports[0].callStack, (std::vector<testing::RecordingErrorReport::Location>{
                                        {u"Transfer", u"GetFileSize"},
                                        {u"FileOUT", u"SendFileStats"},
                                        {u"FileOUT", u"Socket_DataArrival"}}));
    EXPECT_EQ(reports[0].number, 53);
    EXPECT_EQ(reports[0].description, u"File not found");
}

// The receiver as a sender of the base protocol sees it: it states no chunk length, sends an
// unknown code after its announcement and pauses two seconds inside its first chunk.
// The copy is checked when both sides offer it, and then both hear so before FileComplete; when
// either declines, neither takes a digest and the transfer goes as before. Large enough that the
// digests run on their own threads.
TEST_F(Controls, TheCopyIsCheckedWhenBothSidesOfferIt) {
    struct Case {
        bool senderOffers, receiverOffers;
    };
    // 3145733 bytes in chunks of 32763 (packets of 32767) make 96 full chunks and a last one of
    // 485 bytes.
    const Bytes content = testing::randomBytes((3 << 20) + 5, 21);
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(std::to_string(c.senderOffers) + std::to_string(c.receiverOffers));
        inLog.entries.clear();
        outLog.entries.clear();
        // Closes the connection left open by the case before, since Connect fails while connected.
        // Both settings are made before start() because the offers are exchanged as the connection
        // is set up.
        out.Disconnect();
        out.setVerifying(c.senderOffers);
        in.setVerifying(c.receiverOffers);
        std::vector<std::string> said;
        // The check inside the handler pins the order on this side: Verified comes before
        // FileComplete. The shared list also pins the order between the sides, the receiver first
        // and then the sender.
        const int inCookie = in.Verified.connect([&](const std::u16string& digest) {
            said.push_back("in " + platform::text::toUtf8(digest));
            EXPECT_FALSE(inLog.has("FileComplete"));
        });
        const int outCookie = out.Verified.connect([&](const std::u16string& digest) {
            said.push_back("out " + platform::text::toUtf8(digest));
            EXPECT_FALSE(outLog.has("FileComplete"));
        });
        start(content, 32767);
        ASSERT_TRUE(bothHave("FileComplete"));
        const bool checked = c.senderOffers && c.receiverOffers;
        const std::string digest = sha256Hex(content);
        const Strings expected = checked ? Strings{"in " + digest, "out " + digest} : Strings{};
        EXPECT_EQ(said, expected);
        EXPECT_EQ(in.verified(), checked);
        EXPECT_EQ(out.verified(), checked);
        EXPECT_EQ(platform::text::toUtf8(out.digest()), checked ? digest : "");
        EXPECT_EQ(testing::readFile(receiveFolder() / "a.bin"), content);
        // The handlers hold references to this pass's list, which ends with the pass. Left
        // connected, they would write to a destroyed list in the next case.
        in.Verified.disconnect(inCookie);
        out.Verified.disconnect(outCookie);
        // Without this, the next case could find the old copy with the same content and pass
        // without having written anything.
        fs::remove(receiveFolder() / "a.bin");
    }
}

TEST_F(Controls, ReceiverBytesOnTheWireWithABaseSender) {
    listen();
    RawPeer sender = RawPeer::connectTo(in.LocalPort());
    const std::string greeting = sender.take(kOurGreeting.size());
    EXPECT_EQ(greeting, kOurGreeting);
    EXPECT_EQ(greeting.substr(0, 4), wire("010$")) << "a base sender acts on the code alone";
    // This announcement states no chunk length, so the receiver has to find the length of the
    // first chunk from what arrives. The unknown code 777 behind it must be ignored.
    sender.send(wire("010$a.txt$1500$777$"));
    EXPECT_EQ(sender.take(4), wire("020$"));
    const Bytes content = testing::randomBytes(1500, 9);
    sender.send(wire("020$", Bytes(content.begin(), content.begin() + 600)));
    // The rest of the first chunk two seconds later: it is whole only then.
    QTimer::singleShot(2000, Qt::PreciseTimer, [&] {
        // 600 bytes went out with the code and these 424 complete the chunk of 1024. Had the
        // receiver taken the pause for the chunk's end, it would have acknowledged 600 bytes and
        // reported 40 percent.
        sender.send(std::string(reinterpret_cast<const char*>(content.data()) + 600, 424));
    });
    // The timer fires while this wait runs the event loop. The limit is long because it has to
    // cover the two-second pause and the receiver's own wait for the connection to settle.
    EXPECT_EQ(sender.take(4, 15s), wire("999$"));
    EXPECT_EQ(inLog.entries,
              (Strings{"Connected", "Transfered 0 0 / 1.5 kb", "Transfered 68 1.0 kb / 1.5 kb"}));
    sender.send(wire("020$", Bytes(content.begin() + 1024, content.end())));
    EXPECT_EQ(sender.take(4), wire("999$"));
    sender.send(wire("030$"));
    ASSERT_TRUE(waitFor([&] { return inLog.has("FileComplete"); }));
    EXPECT_EQ(inLog.entries,
              (Strings{"Connected", "Transfered 0 0 / 1.5 kb", "Transfered 68 1.0 kb / 1.5 kb",
                       "Transfered 100 1.5 kb / 1.5 kb", "FileComplete"}));
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt"), content);
    EXPECT_TRUE(sender.take(64, 0ms).empty()) << "nothing but the base protocol's answers";
    EXPECT_FALSE(in.verified()) << "a base sender sends no digest to check";
    EXPECT_EQ(in.digest(), u"");
}

TEST_F(Controls, SenderCancelReachesTheReceiver) {
    listen();
    RawPeer sender = RawPeer::connectTo(in.LocalPort());
    announceAsOurs(sender, 3000);
    sender.send(wire("020$", Bytes(1024, 1)));
    // Waits for the answer to the chunk, so that the chunk has been dealt with before the cancel.
    // The partial file must then hold exactly those 1024 bytes.
    sender.take(4);
    sender.send(wire("040$"));
    ASSERT_TRUE(waitFor([&] { return inLog.has("Canceled"); }));
    EXPECT_TRUE(sender.closedByPeer());
    EXPECT_EQ(inLog.count("Canceled"), 1u);
    EXPECT_FALSE(inLog.has("FileComplete"));
    EXPECT_EQ(testing::readFile(receiveFolder() / "a.txt.part"), Bytes(1024, 1));
}

// A sender of the base protocol cancels as it does (040§ as a message of its own, then it closes)
// wherever its cancel falls, and once without the close. Run with a receiving host whose
// Transfered handler lets events run and without: each ends in one Canceled, inside that handler
// when it was running, with nothing of the cancel written and nothing after it acknowledged.
struct BaseSenderCancel {
    // Shown in the trace of a failing case, with ", pumping" added when the handler lets events
    // run.
    const char* name;
    std::uint64_t size;
    std::size_t firstChunk;
    bool cancelWithFirst;   // in the same segment as the first chunk
    bool cancelAfterPause;  // a while after it, within the wait for the connection to settle
    // Once the first chunk is acknowledged (or while its handler runs): this much of the next
    // chunk, then the cancel.
    std::optional<std::size_t> afterAck;
    // When false, the sender leaves the connection open, and the receiver has to answer with 040
    // and close it.
    bool closes;
    // The expected length of the partial file. It is 0 where the cancel comes before the first
    // chunk was accepted, and 1024 where that chunk was already written.
    std::uint64_t written;
};

TEST_F(Controls, ABaseSendersCancelIsACancelWhereverItFalls) {
    const BaseSenderCancel cases[] = {
        {"a chunk and 040 in one segment", 5000, 1024, true, false, {}, true, 0},
        {"a whole-file first chunk and 040", 1000, 1000, true, false, {}, true, 0},
        {"a 32767-byte packet's chunk and 040", 100000, 32763, true, false, {}, true, 0},
        {"040 within the quiet wait", 5000, 1024, false, true, {}, false, 0},
        {"040 then a close", 5000, 1024, false, true, {}, true, 0},
        {"040 then a close, after a chunk", 5000, 1024, false, false, 0, true, 1024},
        {"040 in the middle of a later chunk", 5000, 1024, false, false, 500, true, 1024},
    };
    // The handlers below are connected once for all 14 runs (seven cases, with and without
    // pumping), so they reach the running case through these variables. The loop sets them again
    // before the sender announces anything.
    const BaseSenderCancel* current = nullptr;
    RawPeer* peer = nullptr;
    bool pumping = false;
    int inHandler = 0;
    bool canceledInHandler = false;
    const auto cancelAfter = [&](const std::string& bytes) {
        if (!bytes.empty()) peer->send(bytes);
        peer->send(wire("040$"));
        if (current->closes) peer->close();
    };
    const auto laterCancel = [&] {
        // Zero means the cancel stands alone after the acknowledged chunk. 500 puts it behind an
        // unfinished second chunk, whose bytes must not reach the file.
        const std::size_t n = *current->afterAck;
        cancelAfter(n > 0 ? wire("020$", Bytes(n, 2)) : std::string());
    };
    // When pumping, this handler runs the event loop within itself, so the cancel arrives while it
    // is still on the stack. At 0 percent no cancel is due and it waits briefly; after a chunk it
    // waits until Canceled has been raised.
    in.Transfered.connect([&](std::int32_t& percent, std::u16string&) {
        if (!pumping) return;
        ++inHandler;
        if (percent > 0 && current->afterAck) laterCancel();
        waitFor([&] { return inLog.has("Canceled"); }, percent > 0 ? 10000 : 30);
        --inHandler;
    });
    // Canceled is raised from the nested event loop when a handler is waiting, and the count is
    // above zero just then. That is how the test tells the two situations apart.
    in.Canceled.connect([&] { canceledInHandler = inHandler > 0; });

    for (const bool pump : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pump ? ", pumping" : ""));
            current = &c;
            pumping = pump;
            canceledInHandler = false;
            listenAfresh();
            RawPeer sender = RawPeer::connectTo(in.LocalPort());
            peer = &sender;
            sender.take(kOurGreeting.size());
            sender.send(wire("010$a.bin$" + std::to_string(c.size) + "$"));
            ASSERT_EQ(sender.take(4), wire("020$"));
            const std::string first = wire("020$", Bytes(c.firstChunk, 1));
            if (c.cancelWithFirst) {
                cancelAfter(first + wire("040$"));
            } else {
                sender.send(first);
            }
            if (c.cancelAfterPause) {
                // The receiver does not know the chunk length, so it holds the first chunk back
                // until the connection has been quiet for a while. The 300 ms must stay within
                // that wait for the cancel to fall inside it.
                EXPECT_TRUE(sender.quietFor(300ms)) << "nothing is acknowledged yet";
                cancelAfter({});
            }
            // Tests whether a value is present, not whether it is non-zero, so the case with 0
            // takes this branch too. When pumping, the Transfered handler has sent the cancel
            // already.
            if (c.afterAck && !pump) {
                ASSERT_EQ(sender.take(4, 10s), wire("999$"));
                laterCancel();
            }
            ASSERT_TRUE(waitFor([&] { return inLog.has("Canceled"); }))
                << ::testing::PrintToString(inLog.entries);
            if (!c.closes) {
                EXPECT_TRUE(sender.closedByPeer()) << "the receiver closes";
            }
            QTest::qWait(20);
            EXPECT_EQ(inLog.count("Canceled"), 1u);
            EXPECT_FALSE(inLog.hasPrefix("SockError")) << ::testing::PrintToString(inLog.entries);
            // Only the cases with afterAck get as far as a progress event for a chunk. In the
            // others the first chunk is never accepted, so no such handler is running when the
            // cancel arrives.
            EXPECT_EQ(canceledInHandler, pump && c.afterAck);
            EXPECT_EQ(fs::file_size(receiveFolder() / "a.bin.part"), c.written);
            EXPECT_FALSE(fs::exists(receiveFolder() / "a.bin"));
            // Nothing after the cancel is acknowledged; a cancel that may have been the chunk's
            // own bytes is answered, so that the sender does not wait.
            EXPECT_EQ(sender.take(64, 0ms), c.closes ? std::string() : wire("040$"));
            EXPECT_TRUE(testing::journal().reports.empty());
            // The next case checks the length of a file with the same name, so it must not find
            // this one.
            fs::remove(receiveFolder() / "a.bin.part");
        }
    }
}

// The sender's bytes that add up to no size are a protocol failure, with the value named.
TEST_F(Controls, ASizeThatIsNoNumberFailsInReadyFile) {
    listen();
    RawPeer sender = RawPeer::connectTo(in.LocalPort());
    sender.take(kOurGreeting.size());
    // The size must be a number as a whole: "12x" is refused and not read as 12. This happens
    // before the 0 percent event and before a partial file is made, so the log goes from Connected
    // straight to the error.
    sender.send(wire("010$a.txt$12x$"));
    ASSERT_TRUE(waitFor([&] { return inLog.hasPrefix("SockError"); }));
    EXPECT_EQ(inLog.entries,
              (Strings{"Connected",
                       "SockError -2147221504 : Protocol failure: the announced size "
                       "\"12x\" is not a number of bytes"}));
    EXPECT_TRUE(sender.closedByPeer());
    EXPECT_EQ(sender.take(64, 0ms), wire("040$"));
    const auto& reports = testing::journal().reports;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].callStack,
              (std::vector<testing::RecordingErrorReport::Location>{
                  {u"FileIN", u"ReadyFile"}, {u"FileIN", u"Socket_DataArrival"}}));
    EXPECT_FALSE(fs::exists(receiveFolder() / "a.txt.part"));
}

// One way a sender can break the protocol after a good first chunk, and the error the receiver
// must raise for it.
struct Misbehaviour {
    const char* name;
    std::vector<std::string> afterFirstChunk;  // what the sender sends after one good chunk
    const char* stats;                         // the start of the receiver's SockError
};

TEST_F(Controls, ReceiverRefusesMisbehavingSenders) {
    // The announced size is 1500 and 1024 bytes have arrived. An end of file is then too early;
    // 476 more bytes reach the size exactly, so the single "x" after them is one too many; and
    // "QQQQ" has no code and separator, unlike an unknown code such as 777$, which is ignored.
    const Misbehaviour cases[] = {
        {"early end of file",
         {wire("030$")},
         "SockError -2147221504 : The transfer ended after 1024 of 1500"},
        {"more than announced",
         {wire("020$", Bytes(476, 2)), wire("020$x")},
         "SockError -2147221504 : The sender sent more bytes than it announced"},
        {"bytes that are no message", {wire("QQQQ")}, "SockError -2147221504 : Protocol failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the receiver's log and the journal, so the single report expected at the end
        // belongs to this case.
        listenAfresh();
        RawPeer sender = RawPeer::connectTo(in.LocalPort());
        announceAsOurs(sender, 1500);
        sender.send(wire("020$", Bytes(1024, 1)));
        sender.take(4);
        for (const auto& m : c.afterFirstChunk) {
            sender.send(m);
            // Lets the receiver handle one message before the next is sent, so they arrive one by
            // one.
            QTest::qWait(20);
        }
        ASSERT_TRUE(waitFor([&] { return inLog.hasPrefix(c.stats); }))
            << ::testing::PrintToString(inLog.entries);
        EXPECT_TRUE(sender.closedByPeer());
        // This sender announced itself as one of this library, so its 040 carries a reason; a base
        // sender gets the bare code. Acknowledgements may come before it, so the text is searched
        // for and not compared whole.
        EXPECT_TRUE(contains(sender.take(256, 0ms), wire("040$Skiffline/1 reason=protocol text=")))
            << "the sender hears of it";
        EXPECT_FALSE(inLog.has("FileComplete"));
        EXPECT_FALSE(fs::exists(receiveFolder() / "a.txt"));
        EXPECT_TRUE(fs::exists(receiveFolder() / "a.txt.part"));
        EXPECT_EQ(testing::journal().reports.size(), 1u);
    }
}

}  // namespace
}  // namespace skiffline
