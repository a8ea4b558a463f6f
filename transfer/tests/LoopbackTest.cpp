#include <gtest/gtest.h>

#include <set>

#include "transfer/tests/LoopbackSupport.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;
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

TEST(LoopbackOutcomes, RefusedNameEndsBothSidesWithStatusOne) {
    testing::ensureApplication();
    testing::ScratchFolder dir;
    fs::create_directories(dir / "in");
    testing::writeFile(dir / "f", testing::Bytes(100, 1));
    testing::Program receiver(SKIFFLINE_COMMAND,
                              {"receive", "--port", "0", "--bind", "127.0.0.1", "--dir",
                               QString::fromStdString((dir / "in").string())});
    const int port = receiver.listeningPort();
    ASSERT_GT(port, 0);
    testing::Program sender(SKIFFLINE_COMMAND,
                            {"send", "127.0.0.1", QString::number(port),
                             QString::fromStdString((dir / "f").string()), "../f\x1b"});
    EXPECT_EQ(sender.wait(20000), 1);
    EXPECT_EQ(receiver.wait(20000), 1);
    const std::string errors = receiver.errors();
    EXPECT_NE(errors.find("receiving \"../f\\x1B\""), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\x1b'), std::string::npos) << "control characters are escaped";
    EXPECT_TRUE(fs::is_empty(dir / "in"));
}

TEST(LoopbackOutcomes, EventLinesAndUsageErrors) {
    testing::ensureApplication();
    testing::ScratchFolder dir;
    fs::create_directories(dir / "in");
    testing::writeFile(dir / "f", testing::Bytes(2048, 1));
    QProcess receiver;
    receiver.start(SKIFFLINE_COMMAND, {"receive", "--events", "--bind", "127.0.0.1", "--dir",
                                       QString::fromStdString((dir / "in").string())});
    ASSERT_TRUE(receiver.waitForReadyRead(10000));
    const QByteArray first = receiver.readLine();
    ASSERT_TRUE(first.startsWith("listening on ")) << first.toStdString();
    QProcess sender;
    sender.start(SKIFFLINE_COMMAND, {"send", "--events", "--packet-size", "1028", "127.0.0.1",
                                     QString::fromUtf8(first.mid(13).trimmed()),
                                     QString::fromStdString((dir / "f").string())});
    ASSERT_TRUE(sender.waitForFinished(20000));
    ASSERT_TRUE(receiver.waitForFinished(20000));
    EXPECT_EQ(sender.exitCode(), 0);
    EXPECT_EQ(receiver.exitCode(), 0);
    EXPECT_EQ(sender.readAllStandardOutput().toStdString(),
              "event Connected\nevent Transfered i32:50 \"1.0 kb / 2.0 kb\"\n"
              "event Transfered i32:100 \"2.0 kb / 2.0 kb\"\nevent FileComplete\n");
    EXPECT_EQ(receiver.readAllStandardOutput().toStdString(),
              "event Connected\nevent Transfered i32:0 \"0 / 2.0 kb\"\nevent Transfered i32:50 "
              "\"1.0 kb / 2.0 kb\"\n"
              "event Transfered i32:100 \"2.0 kb / 2.0 kb\"\nevent FileComplete\n");
    EXPECT_TRUE(sender.readAllStandardError().isEmpty()) << "no progress bar off a terminal";

    for (const QStringList& bad :
         {QStringList{}, QStringList{"send", "--packet-size", "4", "h", "1", "f"},
          QStringList{"send", "h"}, QStringList{"receive", "--dir", "/no/such/folder"}}) {
        testing::Program p(SKIFFLINE_COMMAND, bad);
        EXPECT_EQ(p.wait(10000), 2) << bad.join(' ').toStdString();
    }
    testing::Program missing(SKIFFLINE_COMMAND, {"send", "127.0.0.1", "1",
                                                 QString::fromStdString((dir / "none").string())});
    EXPECT_EQ(missing.wait(10000), 2);
    EXPECT_NE(missing.errors().find("Invalid File!"), std::string::npos);
}

}  // namespace
}  // namespace skiffline
