#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <set>

#include "transfer/tests/LoopbackSupport.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Route;

struct Case {
    Route route;
    int packetSize;
    std::uint64_t size;
};

std::string nameOf(const ::testing::TestParamInfo<Case>& info) {
    const char* route = info.param.route == Route::Direct  ? "Direct"
                        : info.param.route == Route::Relay ? "Relay"
                                                           : "OlderSender";
    return std::string(route) + "_P" + std::to_string(info.param.packetSize) + "_" +
           std::to_string(info.param.size);
}

// The sizes around the chunk length that matter: nothing, one byte, one short of a chunk, one
// chunk, one over, three chunks; and a large file.
std::vector<Case> cases(Route route, bool withLarge) {
    std::vector<Case> out;
    for (const int p : {5, 1028, 8192, 32767}) {
        const std::uint64_t c = static_cast<std::uint64_t>(p - 4);
        for (const std::uint64_t size : std::set<std::uint64_t>{0, 1, c - 1, c, c + 1, 3 * c}) {
            out.push_back({route, p, size});
        }
        // Ten megabytes at five bytes a packet is ten million chunks: that one runs with the long
        // tests.
        if (withLarge && p > 5) out.push_back({route, p, 10u << 20});
    }
    return out;
}

class Loopback : public ::testing::TestWithParam<Case> {};

TEST_P(Loopback, ArrivesByteForByte) {
    testing::ensureApplication();
    const Case c = GetParam();
    testing::ScratchFolder dir;
    fs::create_directories(dir / "in");
    const fs::path source = dir / "payload.bin";
    testing::writeRandomFile(source, c.size, c.size + static_cast<std::uint64_t>(c.packetSize));
    const auto outcome = testing::transfer(
        c.route, source, dir / "in", c.packetSize, 60000,
        static_cast<unsigned>(c.size * 31 + static_cast<std::uint64_t>(c.packetSize)));
    EXPECT_EQ(outcome.sendStatus, 0) << outcome.diagnostics;
    EXPECT_EQ(outcome.receiveStatus, 0) << outcome.diagnostics;
    EXPECT_EQ(testing::sha256(dir / "in" / "payload.bin"), testing::sha256(source));
    EXPECT_FALSE(fs::exists(dir / "in" / "payload.bin.part"));
}

INSTANTIATE_TEST_SUITE_P(Direct, Loopback, ::testing::ValuesIn(cases(Route::Direct, true)), nameOf);
INSTANTIATE_TEST_SUITE_P(Relay, Loopback, ::testing::ValuesIn(cases(Route::Relay, true)), nameOf);
INSTANTIATE_TEST_SUITE_P(OlderSender, Loopback,
                         ::testing::ValuesIn(cases(Route::OlderSender, false)), nameOf);

// One byte of a chunk changed on the way, where the lengths still add up: the receiver finds that
// its copy's digest is not the sender's, stores nothing, keeps what arrived in its partial file
// and says why; both sides exit 2, and the user's file of that name stays as it was.
TEST(Loopback, AByteChangedOnTheWayIsFoundAndNothingIsReplaced) {
    testing::ensureApplication();
    testing::ScratchFolder dir;
    fs::create_directories(dir / "in");
    // 'Q' turns up once, in the middle of a chunk, and in no message of the protocol.
    std::string content(200000, 'x');
    content[100001] = 'Q';
    std::ofstream(dir / "f.bin", std::ios::binary) << content;
    const std::string users = "the user's own file of that name";
    std::ofstream(dir / "in" / "f.bin", std::ios::binary) << users;

    testing::ChildProcess receiver(
        SKIFFLINE_COMMAND, {"receive", "--port", "0", "--bind", "127.0.0.1", "--overwrite", "--dir",
                            (dir / "in").string()});
    const int port = receiver.listeningPort();
    ASSERT_GT(port, 0) << receiver.out() << receiver.err();
    testing::ChildProcess relay(SPLIT_PEER,
                                {"relay", std::to_string(port), "7", std::to_string('Q')});
    const int target = relay.listeningPort();
    ASSERT_GT(target, 0);
    testing::ChildProcess sender(
        SKIFFLINE_COMMAND, {"send", "--packet-size", "1028", "127.0.0.1", std::to_string(target),
                            (dir / "f.bin").string()});
    EXPECT_EQ(sender.wait(30s), 2);
    EXPECT_EQ(receiver.wait(30s), 2);
    const std::string sent = sender.err(), received = receiver.err();
    EXPECT_THAT(sent, ::testing::HasSubstr("the receiver's copy of f.bin does not match the file "
                                           "sent (its SHA-256 digest differs), so it was not "
                                           "stored"));
    EXPECT_THAT(received, ::testing::HasSubstr("the copy does not match the sender's file (its "
                                               "SHA-256 digest differs), so it was not stored"));
    EXPECT_THAT(received, ::testing::HasSubstr("f.bin.part"));

    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(read(dir / "in" / "f.bin"), users);
    std::string flipped = content;
    flipped[100001] = 'P';
    EXPECT_EQ(read(dir / "in" / "f.bin.part"), flipped) << "what arrived, kept for a look";
}

// The command as a receiver of a sender of the base protocol that cancels after its first
// chunk, as such a sender does (040§ alone, then it closes): a cancel, not a lost connection.
TEST(ReceiveCommand, ABaseSendersCancelEndsInACancel) {
    testing::ensureApplication();
    testing::ScratchFolder dir;
    fs::create_directories(dir / "in");
    testing::ChildProcess receiver(
        SKIFFLINE_COMMAND,
        {"receive", "--port", "0", "--bind", "127.0.0.1", "--dir", (dir / "in").string()});
    const int port = receiver.listeningPort();
    ASSERT_GT(port, 0) << receiver.out() << receiver.err();
    testing::ChildProcess sender(SPLIT_PEER,
                                 {"cancel", std::to_string(port), "a.bin", "5000", "1024"});
    EXPECT_EQ(sender.wait(20s), 0);
    EXPECT_EQ(receiver.wait(20s), 1) << receiver.err();
    EXPECT_TRUE(fs::is_empty(dir / "in")) << "nothing of it stays";
}

// The resident size of a process, in KiB, as /proc tells it ("VmRSS", "VmHWM").
std::uint64_t memoryOf(qint64 pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

// A sender that sends one-byte chunks as fast as it can and never reads its acknowledgements:
// the receiver stops reading once they cannot leave, so the connection holds the sender back and
// the receiver's memory stays bounded.
TEST(ReceiveCommand, ASenderThatNeverReadsIsHeldBackInBoundedMemory) {
    testing::ensureApplication();
    testing::ScratchFolder dir;
    fs::create_directories(dir / "in");
    testing::ChildProcess receiver(
        SKIFFLINE_COMMAND, {"receive", "--port", "0", "--bind", "127.0.0.1", "--timeout", "0",
                            "--dir", (dir / "in").string()});
    const int port = receiver.listeningPort();
    ASSERT_GT(port, 0) << receiver.out() << receiver.err();
    const std::uint64_t before = memoryOf(receiver.pid(), "VmRSS");
    // Ten million chunks: far more acknowledgements than any buffer on the way holds.
    testing::ChildProcess sender(SPLIT_PEER, {"flood", std::to_string(port), "10000000"});
    EXPECT_EQ(sender.wait(120s), 0) << "the receiver took every chunk unheld";
    const std::string said = sender.out();
    const std::uint64_t peak = memoryOf(receiver.pid(), "VmHWM");
    ASSERT_GT(before, 0u);
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer holds freed memory back for a while: under it the figure is its own.)
    EXPECT_LT(peak, before + 32 * 1024)
        << said << "peak " << peak << " KiB, at the start " << before << " KiB";
#endif
    std::cout << said << "receiver: " << before << " KiB at the start, " << peak
              << " KiB at most\n";
}

}  // namespace
}  // namespace skiffline
