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

}  // namespace
}  // namespace skiffline
