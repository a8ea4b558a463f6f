#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include "cipher/library/tests/FileRoads.h"

namespace ravelin::fileroads {
namespace {

// Several hundred MiB: what a file of any size does, with memory as the reference.
TEST_P(FileRoad, SeveralHundredMiB) {
    roundTrip((300u << 20) + 7);
}

// The memory of a file operation is bounded whatever the file's size: a framed class and a
// string-based one through a file of 400 MiB, each in a process of its own that reports its peak.
class PeakMemory : public platform::testing::ScratchTest {};

TEST_F(PeakMemory, StaysWithin64MiBForAFileFarAboveIt) {
    constexpr long kBoundKiB = 64 * 1024;
    const std::filesystem::path source(path("source"));
    // A file of zeros without blocks on the disk: it is read all the same.
    write(path("source"), {});
    std::filesystem::resize_file(source, 400u << 20);
    for (const char* kind : {"blowfish", "rijndael"}) {
        SCOPED_TRACE(kind);
        const std::string command = std::string(PEAK_MEMORY_PROBE) + " " + kind + " " +
                                    source.string() + " " +
                                    std::filesystem::path(path("dest")).string();
        FILE* probe = ::popen(command.c_str(), "r");
        ASSERT_NE(probe, nullptr);
        long peakKiB = 0;
        EXPECT_EQ(std::fscanf(probe, "%ld", &peakKiB), 1);
        const int status = ::pclose(probe);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_GT(peakKiB, 0);
        EXPECT_LE(peakKiB, kBoundKiB);
        EXPECT_EQ(std::filesystem::file_size(path("dest.back")), 400u << 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, FileRoad, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ravelin::fileroads
