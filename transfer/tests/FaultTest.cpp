// Faults in the middle of a transfer: the sender or the receiver killed, the connection reset,
// the receiving disk full, the destination folder removed. In every case nothing crashes, the
// host hears of it (an event or an error report), an earlier file of the destination's name is
// still there, and the ".part" file holds exactly the bytes the receiver acknowledged.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <QProcess>
#include <random>

#include "platform/testing/ChildProcess.h"
#include "transfer/Destination.h"
#include "transfer/FileIN.h"
#include "transfer/FileOUT.h"
#include "transfer/tests/ControlsSupport.h"
#include "transfer/tests/FaultSupport.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using testing::Bytes;
using testing::EventLog;
using testing::Relay;
using testing::u16;
using testing::waitFor;

constexpr std::int16_t kPacketSize = 1028;
constexpr std::uint64_t kChunk = kPacketSize - 4;
const Bytes kEarlier = {'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};

// Whether a control told its host: an event that ends the transfer, or a report asked of the
// error-report component by the control's own module.
bool told(const EventLog& log, std::u16string_view module, std::size_t reportsBefore) {
    if (log.hasPrefix("SockError") || log.has("Canceled")) return true;
    const auto& reports = testing::journal().reports;
    for (std::size_t i = reportsBefore; i < reports.size(); ++i) {
        for (const auto& l : reports[i].callStack) {
            if (l.module == module) return true;
        }
    }
    return false;
}

class Faults : public ::testing::Test {
protected:
    Faults() {
        testing::ensureApplication();
        testing::clearJournal();
        fs::create_directories(inbox());
    }

    fs::path inbox() const { return dir / "inbox"; }
    fs::path source() const { return dir / "source.bin"; }
    fs::path destination() const { return inbox() / "payload.bin"; }
    fs::path part() const { return inbox() / "payload.bin.part"; }

    void makeSource(std::size_t size, std::uint32_t seed = 1) {
        content = testing::randomBytes(size, seed);
        testing::writeFile(source(), content);
    }
    void placeEarlier() { testing::writeFile(destination(), kEarlier); }

    void listen(FileIN& in) {
        inLog.attach(in);
        in.setLocalFolder(u16(inbox()));
        in.setLocalIP(u"127.0.0.1");
        in.setLocalPort(0);
        in.Listen();
    }
    void connect(FileOUT& out, quint16 port, std::int16_t packetSize = kPacketSize) {
        outLog.attach(out);
        out.setLocalFile(u16(source()));
        out.setRemoteFile(u"payload.bin");
        out.setRemoteIP(u"127.0.0.1");
        out.setRemotePort(port);
        out.setPacketSize(packetSize);
        out.Connect();
    }
    std::vector<std::string> sendCommand(quint16 port) const {
        return {"send",       "--packet-size",      std::to_string(kPacketSize),
                "127.0.0.1",  std::to_string(port), source().string(),
                "payload.bin"};
    }

    // The partial file holds the acknowledged bytes of the source, no more, no fewer.
    void expectPartHoldsAcknowledged(const Relay& relay) const {
        const std::uint64_t acknowledged = relay.acknowledgedBytes();
        ASSERT_TRUE(fs::exists(part())) << "acknowledged " << acknowledged;
        const Bytes held = testing::readFile(part());
        EXPECT_EQ(held.size(), acknowledged);
        EXPECT_TRUE(std::equal(held.begin(), held.end(), content.begin()));
    }
    void expectEarlierKept() const { EXPECT_EQ(testing::readFile(destination()), kEarlier); }

    testing::ScratchFolder dir;
    Bytes content;
    EventLog inLog, outLog;
};

TEST_F(Faults, SenderKilledMidTransfer) {
    makeSource(256 * 1024);
    placeEarlier();
    FileIN in;
    listen(in);
    Relay relay(static_cast<quint16>(in.LocalPort()));
    // Forty chunks pass and are acknowledged; the forty-first is held a little way in.
    relay.holdInChunk(40, 300);
    ChildProcess sender(SKIFFLINE_COMMAND, sendCommand(relay.port()));
    ASSERT_TRUE(waitFor([&] {
        return relay.acknowledgements() == 40 && relay.senderBytes() > relay.holdPoint();
    })) << relay.acknowledgements()
        << " acknowledgements";
    const std::size_t reports = testing::journal().reports.size();
    sender.signal(SIGKILL);  // no chance to tidy up
    sender.wait();
    EXPECT_TRUE(waitFor([&] { return told(inLog, u"FileIN", reports); }));
    EXPECT_FALSE(inLog.has("FileComplete"));
    expectPartHoldsAcknowledged(relay);
    EXPECT_EQ(relay.acknowledgedBytes(), 40 * kChunk);
    expectEarlierKept();
}

TEST_F(Faults, ReceiverKilledMidTransfer) {
    makeSource(256 * 1024);
    placeEarlier();
    // The earlier file may be replaced; what arrived stays when the receiver dies.
    ChildProcess receiver(SKIFFLINE_COMMAND, {"receive", "--overwrite", "--port", "0", "--bind",
                                              "127.0.0.1", "--dir", inbox().string()});
    const int port = receiver.listeningPort();
    ASSERT_GT(port, 0);
    Relay relay(static_cast<quint16>(port));
    // Thirty chunks are acknowledged; the thirty-first waits in the relay when the receiver dies.
    relay.holdInChunk(30, 0);
    FileOUT out;
    connect(out, relay.port());
    ASSERT_TRUE(waitFor([&] {
        return relay.acknowledgements() == 30 && relay.senderBytes() > relay.holdPoint();
    })) << relay.acknowledgements()
        << " acknowledgements";
    const std::size_t reports = testing::journal().reports.size();
    receiver.signal(SIGKILL);  // no chance to tidy up
    receiver.wait();
    EXPECT_TRUE(waitFor([&] { return told(outLog, u"FileOUT", reports); }));
    EXPECT_FALSE(outLog.has("FileComplete"));
    expectPartHoldsAcknowledged(relay);
    EXPECT_EQ(relay.acknowledgedBytes(), 30 * kChunk);
    expectEarlierKept();
}

// Resets at points drawn at random (the seed is printed): inside the announcement, inside a
// chunk, between a chunk and its acknowledgement.
TEST_F(Faults, ConnectionResetAtRandomPoints) {
    constexpr std::size_t kSize = 48 * 1024;
    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    makeSource(kSize, seed);
    for (int round = 0; round < 8; ++round) {
        fs::remove_all(inbox());
        fs::create_directories(inbox());
        placeEarlier();
        inLog.entries.clear();
        outLog.entries.clear();
        const std::uint64_t k = random() % (kSize / kChunk);
        const std::uint64_t extra = random() % kPacketSize;
        SCOPED_TRACE("reset after chunk " + std::to_string(k) + " and " + std::to_string(extra) +
                     " bytes");

        FileIN in;
        listen(in);
        Relay relay(static_cast<quint16>(in.LocalPort()));
        if (round == 0)
            relay.holdAt(7);  // within the announcement
        else
            relay.holdInChunk(k, extra);
        FileOUT out;
        connect(out, relay.port());
        // The held point is reached and the receiver has answered every chunk it got whole.
        ASSERT_TRUE(waitFor([&] {
            return relay.forwarded() == std::min(relay.holdPoint(), relay.senderBytes()) &&
                   relay.forwarded() > 0 && relay.acknowledgements() == relay.chunksForwarded() &&
                   (relay.senderBytes() > relay.holdPoint() || round == 0);
        }));
        const std::size_t reports = testing::journal().reports.size();
        relay.resetBoth();
        EXPECT_TRUE(waitFor([&] {
            return told(inLog, u"FileIN", reports) && told(outLog, u"FileOUT", reports);
        })) << "receiver: "
            << inLog.entries.size() << " events, sender: " << outLog.entries.size();
        EXPECT_FALSE(inLog.has("FileComplete"));
        if (round == 0) {
            EXPECT_FALSE(fs::exists(part()));
        } else {
            expectPartHoldsAcknowledged(relay);
        }
        expectEarlierKept();
    }
}

// A small file system of the test's own as the receive folder: a tmpfs where mounting is
// allowed, else a loop-mounted ext2 image.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) : at_(at) {
        if (::geteuid() != 0) return;
        if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") == 0) {
            mounted_ = true;
            return;
        }
        const fs::path image = at.parent_path() / "disk.img";
        {
            std::ofstream f(image, std::ios::binary);
            f.seekp(4 * 1024 * 1024 - 1);
            f.put('\0');
        }
        const auto run = [](const QString& program, const QStringList& args) {
            QProcess p;
            p.start(program, args);
            return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit &&
                   p.exitCode() == 0;
        };
        const QString img = QString::fromStdString(image.string());
        mounted_ = run("mkfs.ext2", {"-q", "-F", "-m", "0", img}) &&
                   run("mount", {"-o", "loop", img, QString::fromStdString(at.string())});
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Another writer takes all but `left` bytes of what is free.
    void fillAllBut(std::size_t left) const {
        const fs::path filler = at_ / "filler";
        {
            std::ofstream f(filler, std::ios::binary);
            const std::string block(64 * 1024, '\0');
            while (f.write(block.data(), static_cast<std::streamsize>(block.size()))) f.flush();
        }
        fs::resize_file(filler, fs::file_size(filler) - left);
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_F(Faults, DiskFullMidTransfer) {
    const SmallDisk disk(inbox());
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system for the full disk: mounting a tmpfs or a loop "
                        "device needs root and the right to mount (here neither worked)";
    }
    makeSource(1024 * 1024);
    placeEarlier();
    FileIN in;
    // The disk has room for the file when it is announced (a receiver refuses one it cannot
    // hold); it fills once the transfer is under way.
    bool filled = false;
    in.Transfered.connect([&](std::int32_t& percent, std::u16string&) {
        if (percent > 0 && !std::exchange(filled, true)) disk.fillAllBut(64 * 1024);
    });
    listen(in);
    Relay relay(static_cast<quint16>(in.LocalPort()));
    FileOUT out;
    const std::size_t reports = testing::journal().reports.size();
    // Chunks that do not fill whole pages, so that the disk runs out in the middle of one.
    connect(out, relay.port(), 3000);
    EXPECT_TRUE(waitFor([&] {
        return told(inLog, u"FileIN", reports) && told(outLog, u"FileOUT", reports);
    })) << "receiver: "
        << inLog.entries.size() << " events, sender: " << outLog.entries.size();
    EXPECT_FALSE(inLog.has("FileComplete"));
    EXPECT_GT(relay.acknowledgedBytes(), 0u);
    EXPECT_LT(relay.acknowledgedBytes(), content.size());
    expectPartHoldsAcknowledged(relay);
    expectEarlierKept();
}

// The same without a file system of its own: a file size limit makes a write stop halfway
// through a chunk, as a full disk does, whether chunks are written one at a time or together.
TEST(PartialFile, AChunkThatFailsHalfwayLeavesNoneOfItself) {
    const Bytes chunk = testing::randomBytes(3000, 5);
    const std::span<const std::uint8_t> piece(chunk);
    const std::span<const std::uint8_t> threePieces[] = {piece, piece, piece};
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "together" : "one at a time");
        testing::ScratchFolder dir;
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        limited.rlim_cur = 3 * chunk.size() + chunk.size() / 2;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        {
            Destination d = Destination::at(dir / "payload.bin");
            d.write(chunk);
            if (together) {
                EXPECT_THROW(d.write(threePieces), platform::Error) << "none of the three";
            } else {
                d.write(chunk);
                d.write(chunk);
                EXPECT_THROW(d.write(chunk), platform::Error);
            }
            d.abandon();
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_EQ(fs::file_size(dir / "payload.bin.part"), (together ? 1 : 3) * chunk.size());
    }
}

TEST_F(Faults, DestinationFolderRemovedMidTransfer) {
    makeSource(64 * 1024);
    FileIN in;
    listen(in);
    Relay relay(static_cast<quint16>(in.LocalPort()));
    relay.holdInChunk(20, 0);
    FileOUT out;
    connect(out, relay.port());
    ASSERT_TRUE(waitFor([&] { return relay.acknowledgements() == 20; }));
    const std::size_t reports = testing::journal().reports.size();
    fs::remove_all(inbox());
    relay.release();
    EXPECT_TRUE(waitFor([&] { return told(inLog, u"FileIN", reports); }));
    EXPECT_FALSE(inLog.has("FileComplete"));
    // Nothing was made again in its place, nor anywhere beside it.
    EXPECT_FALSE(fs::exists(inbox()));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.folder())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"source.bin"});
}

}  // namespace
}  // namespace skiffline
