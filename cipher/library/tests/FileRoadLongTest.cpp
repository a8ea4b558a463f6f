#include <fcntl.h>
#include <sys/resource.h>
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

// The peak resident memory of one run of the command, in KiB: the child's high-water mark,
// which the kernel keeps for it (its VmHWM) and hands over when it is waited for.
long commandPeakKiB(const std::vector<std::string>& args, const std::string& input) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(127);
        std::vector<char*> argv{const_cast<char*>(RAVELIN_EXECUTABLE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return -1;
    EXPECT_TRUE(WIFEXITED(status)) << status;
    // identify exits 1 when no class gives text, which zeros under any key are not.
    EXPECT_LE(WEXITSTATUS(status), 1);
    return usage.ru_maxrss;
}

// The command's roads that do not go through a file operation: Serpent's files (its string
// operation, streamed), DS2 from standard input (its byte operation, streamed after the input
// is spooled) and identify, which decrypts under every class and reads each result as it comes.
TEST_F(PeakMemory, TheCommandsOtherRoadsStayWithin64MiB) {
    constexpr long kBoundKiB = 64 * 1024;
    const std::string source = std::filesystem::path(path("source")).string();
    write(path("source"), {});
    std::filesystem::resize_file(source, 96u << 20);
    const std::string serpent = source + ".serpent", ds2 = source + ".ds2";
    const std::vector<std::vector<std::string>> roads = {
        {"encrypt", "serpent", "--key", "k", source, serpent},
        {"encrypt", "ds2", "--key", "k", "-", ds2},
        {"identify", "--key", "k", ds2},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road[0] + " " + road[1]);
        const long peakKiB = commandPeakKiB(road, source);
        EXPECT_GT(peakKiB, 0);
        EXPECT_LE(peakKiB, kBoundKiB);
    }
    EXPECT_EQ(std::filesystem::file_size(serpent), 96u << 20);
    EXPECT_EQ(std::filesystem::file_size(ds2), (96u << 20) + 5);
}

INSTANTIATE_TEST_SUITE_P(Classes, FileRoad, ::testing::ValuesIn(classesWithFileRoads()), roadName);

}  // namespace
}  // namespace ravelin::fileroads
