#include <gtest/gtest.h>

#include <cstdlib>

#include "transfer/tests/LoopbackSupport.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;

void expectArrives(std::uint64_t size, int packetSize, int timeoutMs) {
    testing::ensureApplication();
    testing::ScratchFolder dir;
    fs::create_directories(dir / "in");
    const fs::path source = dir / "large.bin";
    testing::writeRandomFile(source, size, 7);
    const auto outcome =
        testing::transfer(testing::Route::Direct, source, dir / "in", packetSize, timeoutMs);
    EXPECT_EQ(outcome.sendStatus, 0) << outcome.diagnostics;
    EXPECT_EQ(outcome.receiveStatus, 0) << outcome.diagnostics;
    EXPECT_EQ(testing::sha256(dir / "in" / "large.bin"), testing::sha256(source));
}

TEST(LongTransfer, OneGibibyte) {
    expectArrives(1ULL << 30, 32767, 600000);
}

// One byte a chunk: ten million chunks, each acknowledged, a minute and a half or more however
// fast the code is, so it runs only when asked for.
TEST(LongTransfer, TenMegabytesInFiveBytePackets) {
    if (!std::getenv("RAVELIN_EXTENDED_TESTS")) {
        GTEST_SKIP() << "ten million chunks; run with RAVELIN_EXTENDED_TESTS=1 "
                        "(scripts/test --extended)";
    }
    expectArrives(10u << 20, 5, 1500000);
}

}  // namespace
}  // namespace skiffline
