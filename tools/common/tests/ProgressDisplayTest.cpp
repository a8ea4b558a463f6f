// The progress display: what it draws, when it redraws, and how it leaves the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tools/common/ProgressDisplay.h"

namespace tools {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ProgressFormat, SizesInBinaryUnitsAndDurationsInClockForm) {
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},   {48ull << 20, "48.0 MiB"}, {(5ull << 30) + (512ull << 20), "5.5 GiB"},
        {~0ull, "16.0 EiB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(formatBytes(bytes), text) << bytes;

    const std::pair<std::chrono::seconds, const char*> durations[] = {
        {0s, "0:00"},
        {4s, "0:04"},
        {65s, "1:05"},
        {3600s + 5 * 60s + 9s, "1:05:09"},
        {-3s, "0:00"}};
    for (const auto& [duration, text] : durations) EXPECT_EQ(formatDuration(duration), text);
}

// The display writes into memory standing for the terminal, on a clock the test moves.
class Display : public ::testing::Test {
protected:
    void TearDown() override {
        std::fclose(file_);
        std::free(buffer_);
    }

    ProgressDisplay make(bool enabled = true,
                         ProgressDisplay::Shown shown = ProgressDisplay::Shown::Always) {
        return ProgressDisplay(
            file_, enabled, [this] { return now_; }, shown);
    }
    // What was written since the last call.
    std::string drawn() {
        std::fflush(file_);
        std::string text(buffer_ + read_, size_ - read_);
        read_ = size_;
        return text;
    }

    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_ = open_memstream(&buffer_, &size_);
    std::size_t read_ = 0;
    ProgressDisplay::Clock::time_point now_{};
};

TEST_F(Display, ShowsBytesPercentRateAndTimeLeftThenTheTimeTaken) {
    ProgressDisplay display = make();
    display.setTotal(48ull << 20);
    display.update(0);
    EXPECT_EQ(drawn(), "\r[....................]  0 B / 48.0 MiB    0%   --/s   --:-- left\033[K");

    now_ += 2s;
    display.update(16ull << 20);
    EXPECT_EQ(drawn(),
              "\r[######..............]  16.0 MiB / 48.0 MiB   33%   8.0 MiB/s   0:04 left\033[K");

    now_ += 4s;
    display.finish();
    EXPECT_EQ(drawn(),
              "\r[####################]  48.0 MiB / 48.0 MiB  100%   8.0 MiB/s   in 0:06\033[K\n");
    display.clear();  // the finished line stays
    EXPECT_EQ(drawn(), "");
}

TEST_F(Display, RedrawsOnEveryWholePercentButNotOnEveryCall) {
    ProgressDisplay display = make();
    display.setTotal(1000000);
    display.update(0);
    drawn();
    display.update(10);  // the same percent, the same moment: nothing new to show
    display.update(9999);
    EXPECT_EQ(drawn(), "");
    display.update(10000);
    EXPECT_THAT(drawn(), HasSubstr("  1%"));
    now_ += 250ms;  // the rate and the time left move even when the percent does not
    display.update(10001);
    EXPECT_THAT(drawn(), HasSubstr("  1%"));
}

TEST_F(Display, ClearTakesTheLineOffAndTheNextUpdateDrawsItAgain) {
    ProgressDisplay display = make();
    display.setTotal(100);
    display.clear();  // nothing drawn yet: nothing to take off
    EXPECT_EQ(drawn(), "");
    display.update(50);
    drawn();
    display.clear();
    EXPECT_EQ(drawn(), "\r\033[K");
    display.update(50);
    EXPECT_THAT(drawn(), StartsWith("\r[##########.........."));
}

TEST_F(Display, LeftDrawnItIsClearedWhenItGoes) {
    {
        ProgressDisplay display = make();
        display.setTotal(100);
        display.update(7);
        drawn();
    }
    EXPECT_EQ(drawn(), "\r\033[K");
}

TEST_F(Display, WithoutATotalShowsTheBytesDoneAndTheRate) {
    ProgressDisplay display = make();
    display.update(2048);
    EXPECT_EQ(drawn(), "\r2.0 KiB   --/s\033[K");
    now_ += 1s;
    display.update(3072);
    EXPECT_EQ(drawn(), "\r3.0 KiB   3.0 KiB/s\033[K");
}

TEST_F(Display, TheSummarySaysTheBytesTheTimeAndTheAverageRateFromTheLastStart) {
    ProgressDisplay display = make(false);  // a summary is for pipes and logs too
    now_ += 30s;                            // waiting for the work to begin
    display.restart();
    display.setTotal(48ull << 20);
    now_ += 6s + 400ms;
    display.update(48ull << 20);
    EXPECT_EQ(display.summary(), "48.0 MiB (50331648 bytes) in 6.4 s, 7.5 MiB/s");
    now_ += 2min;
    EXPECT_EQ(display.summary(), "48.0 MiB (50331648 bytes) in 2:06, 388.9 KiB/s");

    ProgressDisplay small = make(false);
    small.update(500);
    EXPECT_EQ(small.summary(), "500 B in 0.0 s") << "no rate without time";
}

// After a resume the share found in place shows as done, and the rate and the time left count
// only what was done in this run; a restart forgets that share.
TEST_F(Display, TheShareDoneBeforeCountsAsDoneButNotInTheRate) {
    ProgressDisplay display = make();
    display.setTotal(48ull << 20);
    display.countDoneBefore(32ull << 20);
    display.update(32ull << 20);
    EXPECT_EQ(drawn(),
              "\r[#############.......]  32.0 MiB / 48.0 MiB   66%   --/s   --:-- left\033[K");
    now_ += 1s;
    display.update(40ull << 20);
    EXPECT_EQ(drawn(),
              "\r[################....]  40.0 MiB / 48.0 MiB   83%   8.0 MiB/s   0:01 left\033[K");
    now_ += 1s;
    display.finish();
    EXPECT_EQ(drawn(),
              "\r[####################]  48.0 MiB / 48.0 MiB  100%   8.0 MiB/s   in 0:02\033[K\n");
    EXPECT_EQ(display.summary(), "48.0 MiB (50331648 bytes) in 2.0 s, 8.0 MiB/s");

    display.countDoneBefore(48ull << 20);  // a file found whole: nothing travelled
    EXPECT_EQ(display.summary(), "48.0 MiB (50331648 bytes) in 2.0 s, 0 B/s");
    display.restart();
    now_ += 2s;
    EXPECT_EQ(display.summary(), "48.0 MiB (50331648 bytes) in 2.0 s, 24.0 MiB/s");
}

// Work that is over at once leaves no line; work that lasts a second, or that is large, is shown,
// and once shown it is shown to its end.
TEST_F(Display, OnlyForLastingWorkSmallQuickWorkDrawsNothing) {
    ProgressDisplay quick = make(true, ProgressDisplay::Shown::WhenLasting);
    quick.setTotal(12);
    quick.update(6);
    now_ += 100ms;
    quick.finish();
    EXPECT_EQ(drawn(), "") << "a 12-byte file";

    ProgressDisplay slow = make(true, ProgressDisplay::Shown::WhenLasting);
    slow.setTotal(1000);
    slow.update(10);
    EXPECT_EQ(drawn(), "");
    now_ += ProgressDisplay::kLastingAfter;
    slow.update(20);
    EXPECT_THAT(drawn(), StartsWith("\r[....................]  20 B / 1000 B    2%"));
    slow.finish();
    EXPECT_THAT(drawn(), HasSubstr("100%"));

    ProgressDisplay large = make(true, ProgressDisplay::Shown::WhenLasting);
    large.setTotal(ProgressDisplay::kLargeTotal);
    large.update(0);
    EXPECT_THAT(drawn(), HasSubstr("0 B / 4.0 MiB"));
}

TEST_F(Display, DisabledItWritesNothing) {
    ProgressDisplay display = make(false);
    display.setTotal(100);
    display.update(50);
    display.clear();
    display.finish();
    EXPECT_EQ(drawn(), "");
    EXPECT_FALSE(display.enabled());
}

}  // namespace
}  // namespace tools
