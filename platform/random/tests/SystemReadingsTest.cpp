/*
 * Checks the tick count, counter readings, identifiers and pointer position against the live
 * system. Each pointer test sets DISPLAY and reads on a new thread, because a thread keeps its
 * connection once made and would not notice the change. The last test starts a virtual display
 * server, learns its display number through a pipe and stops it again; it is skipped where the
 * server is not installed.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/random/SystemReadings.h"

extern char** environ;

namespace platform::random {
namespace {

TEST(SystemReadings, TickCountIsTheMonotonicClockInMilliseconds) {
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_MONOTONIC, &now), 0);
    const auto expected =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                   static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
    const auto read = static_cast<std::uint32_t>(tickCount());
    // The tick is read after the expected value, so the unsigned difference is the time between
    // them, even across a wrap: 4 - 0xFFFFFFFF is 5.
    EXPECT_LT(read - expected, 1000u);  // wraps as a 32-bit count
}

TEST(SystemReadings, CounterReadingsChangeFromOneToTheNext) {
    const auto snapshot = CounterSnapshot::take();
    std::set<std::pair<std::int32_t, std::int32_t>> corners;
    for (std::size_t k = 1; k <= 1000; ++k) {
        const auto r = snapshot.reading(k);
        // left and top together are the low 32 bits of the cycle counter, so the set counts
        // distinct counter values; the bound of 900 tolerates some repeats.
        corners.emplace(r.left, r.top);
        EXPECT_GE(r.right - r.left, 0);
        EXPECT_LE(r.right - r.left, 0x7FFF);
        EXPECT_GE(r.count, 0);
        EXPECT_LE(r.count, 255);
    }
    EXPECT_GT(corners.size(), 900u);
}

TEST(SystemReadings, UniqueIdentifiersAreFreshVersion4) {
    std::array<std::uint8_t, 16> a{}, b{};
    ASSERT_TRUE(createUniqueIdentifier(a));
    ASSERT_TRUE(createUniqueIdentifier(b));
    EXPECT_NE(a, b);
    EXPECT_EQ(a[7] >> 4, 4);
    EXPECT_EQ(a[8] >> 6, 2);
}

// Sets DISPLAY for the scope of one test.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::string& value) {
        // The text is copied because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("DISPLAY")) saved_ = old;
        ::setenv("DISPLAY", value.c_str(), 1);
    }
    ~DisplayVariable() {
        if (saved_) {
            ::setenv("DISPLAY", saved_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }

private:
    // Empty when DISPLAY was not set at all, which differs from set to nothing; the destructor
    // then unsets it.
    std::optional<std::string> saved_;
};

// Each thread has its own display connection; a new thread starts without one.
std::pair<bool, PointerPosition> readOnNewThread() {
    // 7 and 9 are markers that show whether a failed reading touched the position.
    std::pair<bool, PointerPosition> out{false, {7, 9}};
    std::thread([&] { out.first = readPointerPosition(out.second); }).join();
    return out;
}

TEST(SystemReadings, PointerIsLeftAsItWasWithoutALocalDisplay) {
    // The first two have no colon where one must stand, ":" has no number, ":x" has a letter for
    // one, and "unix:0.y" fails on its screen part.
    for (const char* display : {"", "otherhost:0", ":", ":x", "unix:0.y"}) {
        DisplayVariable d(display);
        const auto [read, position] = readOnNewThread();
        EXPECT_FALSE(read) << display;
        EXPECT_EQ(position.x, 7);
        EXPECT_EQ(position.y, 9);
    }
}

// A virtual display server puts its pointer in the middle of its screen.
TEST(SystemReadings, PointerOfALocalDisplayServer) {
    const char* server = "/usr/bin/Xvfb";
    if (!std::filesystem::exists(server)) GTEST_SKIP() << "no virtual display server";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The server inherits the pipe's write end under this same number; with -displayfd it picks a
    // free display and writes its number there.
    const std::string fd = std::to_string(pipeFds[1]);
    const char* argv[] = {server,       "-displayfd", fd.c_str(), "-screen", "0",
                          "640x480x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child drops the read end and the parent later its write end, so if the server dies the
    // parent sees end of file instead of waiting.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, server, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ASSERT_EQ(spawned, 0);

    // Read byte by byte up to the newline, waiting at most ten seconds for each; a server that
    // never answers leaves the text empty.
    std::string number;
    pollfd p{pipeFds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 10000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipeFds[0]);
    if (!number.empty()) {
        DisplayVariable d(":" + number);
        const auto [read, position] = readOnNewThread();
        EXPECT_TRUE(read);
        // Half of the 640x480 screen requested above.
        EXPECT_EQ(position.x, 320);
        EXPECT_EQ(position.y, 240);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Checked last because a failed ASSERT leaves the function at once, which would skip stopping
    // and reaping the server.
    ASSERT_FALSE(number.empty()) << "the display server did not start";
}

}  // namespace
}  // namespace platform::random
