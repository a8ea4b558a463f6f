#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "brevant/LogFolder.h"
#include "brevant/tests/TextFiles.h"
#include "platform/testing/ScratchFolder.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

// A report of the given number with `frames` call-stack lines and `extra` lines after its head.
Report reportOf(int number, int frames = 2, int extra = 0) {
    ReportInput in;
    in.application = {"demo", "/opt/demo", "6.2.0", "Demo Program"};
    in.time = std::chrono::system_clock::time_point(std::chrono::hours(480000));
    in.failure = {number, "Numbered failure", "Test"};
    for (int i = 0; i < frames; ++i)
        in.callStack.push_back({"Module", "Procedure" + std::to_string(i)});
    for (int i = 0; i < extra; ++i) in.customInfo += "extra line " + std::to_string(i) + "\n";
    in.sections.callStack = true;
    return buildReport(in);
}

// The log cut into its reports, as a reader of it would.
std::vector<std::string> reportsOf(const std::string& log) {
    std::vector<std::string> out;
    const std::string boundary = std::string("\n") + kReportHeading + "\n";
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t next = log.find(boundary, start);
        const std::size_t end = next == std::string::npos ? log.size() : next + 1;
        out.push_back(log.substr(start, end - start));
        start = end;
    }
    return out;
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

ino_t inodeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const LogFolderError& e) {
        return e.what();
    }
    return "no failure";
}

class LogFolderTest : public ::testing::Test {
protected:
    void append(const Report& report, std::int32_t sizeMax) {
        LogFolder(folder_.folder()).appendReport(report, sizeMax);
    }
    std::string log() const { return readText(logFile()); }
    fs::path logFile() const { return folder_ / kLogFileName; }

    platform::testing::ScratchFolder folder_;
};

TEST_F(LogFolderTest, TheLogIsCreatedForItsUserAloneAndAppendedInPlace) {
    const mode_t before = ::umask(0);  // the mode must not depend on the caller's umask
    append(reportOf(1), 0);
    ::umask(before);
    EXPECT_EQ(modeOf(logFile()) & 07777, 0600u);
    const ino_t inode = inodeOf(logFile());
    append(reportOf(2), 0);
    append(reportOf(3), 1 << 20);
    EXPECT_EQ(inodeOf(logFile()), inode) << "a report that fits is appended, not copied";
    EXPECT_EQ(log(), reportOf(1).text + reportOf(2).text + reportOf(3).text);
    EXPECT_EQ(folder_.entryCount(), 1u);
}

// What is planted at the log's name is refused and left as it is; a file it leads to receives
// nothing. A pipe would block a writer that opened it: it is refused without being opened. A hard
// link is another name of a file that may lie outside the folder.
TEST_F(LogFolderTest, OnlyARegularFileOfThisUserIsUsedAsTheLog) {
    const fs::path outside = folder_ / "outside.txt";
    const struct {
        const char* planted;
        std::function<void(const fs::path& log)> plant;
        const char* refusal;
    } kCases[] = {
        {"symbolic link", [&](const fs::path& log) { fs::create_symlink(outside, log); },
         "it is a symbolic link"},
        {"hard link", [&](const fs::path& log) { fs::create_hard_link(outside, log); },
         "it has another name"},
        {"pipe", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"folder", [](const fs::path& log) { fs::create_directory(log); },
         "it is not a regular file"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.planted);
        writeText(outside, "not the log's\n");
        c.plant(logFile());
        const auto status = fs::symlink_status(logFile());
        EXPECT_NE(failureOf([&] {
                      append(reportOf(1), 0);
                  }).find(logFile().string() + " could not be written: " + c.refusal),
                  std::string::npos);
        EXPECT_EQ(fs::symlink_status(logFile()).type(), status.type()) << "left as it is";
        EXPECT_EQ(readText(outside), "not the log's\n");
        fs::remove(logFile());
        fs::remove(outside);
    }

    if (::geteuid() == 0) {
        writeText(logFile(), "");
        ASSERT_EQ(::chown(logFile().c_str(), 65534, 65534), 0);
        EXPECT_NE(failureOf([&] { append(reportOf(1), 0); }).find("it belongs to another user"),
                  std::string::npos);
        EXPECT_EQ(log(), "");
    }
}

TEST_F(LogFolderTest, AFolderThatCannotTakeTheLogIsNamedWithTheReason) {
    const fs::path missing = folder_ / "missing";
    const fs::path file = folder_ / "file";
    const fs::path readOnly = folder_ / "read-only";
    writeText(file, "");
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        fs::path folder;
        std::string message;
    } kCases[] = {
        {missing, "the log " + (missing / kLogFileName).string() +
                      " could not be written: the folder " + missing.string() + " does not exist"},
        {file, "the log " + (file / kLogFileName).string() +
                   " could not be written: " + file.string() + " is not a folder"},
        {readOnly, "the log " + (readOnly / kLogFileName).string() +
                       " could not be written: the folder " + readOnly.string() +
                       " is not writable"},
    };
    for (const auto& c : kCases) {
        testing::withoutFileOverrides([&] {
            EXPECT_EQ(failureOf([&] { LogFolder(c.folder).appendReport(reportOf(1), 0); }),
                      c.message);
        });
    }
}

// A log over its limit keeps its newest reports whole, as many as fit, and is replaced as a
// whole: its mode stays, no temporary is left.
TEST_F(LogFolderTest, TrimmingDropsTheOldestWholeReports) {
    constexpr int kMax = 2000;
    std::vector<std::string> written;
    for (int i = 0; i < 30; ++i) {
        written.push_back(reportOf(1000 + i, i % 4).text);
        append(reportOf(1000 + i, i % 4), kMax);
        if (i == 0)
            fs::permissions(logFile(),
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const std::string text = log();
        ASSERT_LT(text.size(), std::size_t(kMax));
        const auto reports = reportsOf(text);
        // The kept reports are the newest ones, whole and in order ...
        ASSERT_FALSE(reports.empty());
        const auto first = written.end() - static_cast<std::ptrdiff_t>(reports.size());
        EXPECT_TRUE(std::equal(reports.begin(), reports.end(), first));
        // ... and as many as fit: one more would be over the limit.
        if (first != written.begin()) {
            EXPECT_GE(text.size() + (first - 1)->size(), std::size_t(kMax));
        }
    }
    EXPECT_EQ(modeOf(logFile()) & 0777, 0640u) << "the replacement keeps the log's mode";
    EXPECT_EQ(folder_.entryCount(), 1u);
}

// A report larger than the limit alone keeps its head (the failure and the call stack) and the
// whole lines after it that fit, with a marker; even a limit smaller than the head keeps it.
TEST_F(LogFolderTest, AReportOverTheLimitAloneKeepsItsHead) {
    const Report big = reportOf(7, 3, 200);
    const std::string head = big.text.substr(0, big.headSize);
    ASSERT_GT(big.text.size(), 2000u);
    for (const int max : {1, 100, int(big.headSize), 1000, 2000}) {
        writeText(logFile(), reportOf(1).text);
        append(big, max);
        const std::string text = log();
        const std::string marker =
            "[The rest of this report was cut: the log is kept under LogSizeMax, " +
            std::to_string(max) + " bytes]\n";
        EXPECT_TRUE(text.starts_with(head)) << max;
        EXPECT_TRUE(text.ends_with("\n" + marker)) << max;
        EXPECT_TRUE(big.text.starts_with(text.substr(0, text.size() - marker.size()))) << max;
        EXPECT_NE(text.find("Error:        7\n"), std::string::npos);
        EXPECT_NE(text.find("  Module.Procedure2\n"), std::string::npos);
        if (std::size_t(max) > head.size() + marker.size()) {
            EXPECT_LT(text.size(), std::size_t(max));
            EXPECT_GE(text.size() + std::string("extra line 199\n").size() + 2, std::size_t(max))
                << "as many lines as fit";
        } else {
            EXPECT_EQ(text, head + marker) << max;
        }
    }
}

std::size_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

// A log of hundreds of megabytes costs neither memory nor time in proportion: a report that
// fits is appended, and trimming reads only the part that is kept. (The file is sparse, so it
// costs no disk either.)
TEST_F(LogFolderTest, ALargeLogIsNeverReadWhole) {
    constexpr off_t kLarge = off_t(512) << 20;
    const std::string tail = reportOf(1).text + reportOf(2).text;
    {
        std::ofstream out(logFile(), std::ios::binary);
        out.seekp(kLarge - off_t(tail.size()) - 1);
        out << '\n' << tail;
    }
    ::chmod(logFile().c_str(), 0600);
    const std::size_t before = peakResidentBytes();
    append(reportOf(3), 0);
    EXPECT_EQ(fs::file_size(logFile()), std::uintmax_t(kLarge) + reportOf(3).text.size());
    append(reportOf(4), 64 * 1024);
    EXPECT_LT(peakResidentBytes() - before, std::size_t(64) << 20);
    EXPECT_EQ(log(), tail + reportOf(3).text + reportOf(4).text)
        << "the cut falls where the first report that fits begins";
}

// Reports from several writers at once each arrive whole, once; and since the log is trimmed
// by its oldest reports, what is left of each writer's reports is the newest of them, in order.
TEST_F(LogFolderTest, ConcurrentReportsArriveWhole) {
    constexpr int kWriters = 4, kReports = 25;
    for (const int max : {0, 4000}) {
        fs::remove(logFile());
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                for (int i = 0; i < kReports; ++i) append(reportOf(100 * w + i), max);
            });
        }
        for (auto& t : writers) t.join();
        std::map<std::string, std::pair<int, int>> written;  // text -> writer, index
        for (int w = 0; w < kWriters; ++w) {
            for (int i = 0; i < kReports; ++i) written[reportOf(100 * w + i).text] = {w, i};
        }
        std::vector<std::vector<int>> kept(kWriters);
        for (const auto& r : reportsOf(log())) {
            const auto it = written.find(r);
            ASSERT_NE(it, written.end()) << r;
            kept[it->second.first].push_back(it->second.second);
        }
        std::size_t total = 0;
        for (const auto& indices : kept) {
            total += indices.size();
            for (std::size_t k = 0; k < indices.size(); ++k) {
                EXPECT_EQ(indices[k], kReports - int(indices.size() - k))
                    << "writer's newest, in order";
            }
        }
        if (max == 0) {
            EXPECT_EQ(total, std::size_t(kWriters * kReports));
        } else {
            EXPECT_LT(log().size(), std::size_t(max));
        }
        EXPECT_EQ(folder_.entryCount(), 1u);
    }
}

// Screenshots are created, never opened: whatever is planted at the name stays as it is, and
// the picture takes the next free name.
TEST_F(LogFolderTest, AScreenshotNeverGoesThroughALink) {
    using namespace std::chrono;
    const auto taken = system_clock::time_point(hours(480000) + milliseconds(42));
    LogFolder folder(folder_.folder());
    const fs::path first = folder.saveScreenshot("png-1", 0, taken);
    EXPECT_TRUE(first.filename().string().starts_with("screenshot-"));
    EXPECT_TRUE(first.filename().string().ends_with("-042.png"));
    EXPECT_EQ(modeOf(first) & 07777, 0600u);
    EXPECT_EQ(readText(first), "png-1");

    const fs::path outside = folder_ / "outside.txt";
    writeText(outside, "kept");
    fs::remove(first);
    fs::create_symlink(outside, first);
    const fs::path second = folder.saveScreenshot("png-2", 0, taken);
    EXPECT_EQ(second.filename().string(), first.stem().string() + "-2.png");
    EXPECT_EQ(readText(outside), "kept");
    EXPECT_TRUE(fs::is_symlink(first));
    EXPECT_EQ(readText(second), "png-2");
}

// Screenshots count toward LogSizeMax after the log: the oldest go first, the newest stays, and
// nothing but the component's own pictures is ever deleted.
TEST_F(LogFolderTest, ScreenshotsCountTowardTheLimit) {
    using namespace std::chrono;
    const std::string picture(300, 'p');
    writeText(folder_ / "screenshot-notes.txt", "user's");
    writeText(folder_ / "outside.png", "user's");
    fs::create_symlink(folder_ / "outside.png", folder_ / "screenshot-link.png");
    LogFolder folder(folder_.folder());
    folder.appendReport(reportOf(1), 0);
    const std::size_t logSize = fs::file_size(logFile());
    const std::int32_t max = std::int32_t(logSize + 3 * picture.size() + 1);
    std::vector<fs::path> saved;
    for (int i = 0; i < 6; ++i) {
        saved.push_back(folder.saveScreenshot(
            picture, max, system_clock::time_point(hours(480000) + seconds(i))));
        // Sorting by the time a picture was saved must not depend on the clock's resolution.
        fs::last_write_time(saved.back(), fs::file_time_type::clock::now() - hours(1) + seconds(i));
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fs::exists(saved[i]), i >= 3) << i;
    for (const char* kept :
         {"screenshot-notes.txt", "outside.png", "screenshot-link.png", kLogFileName}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder_ / kept))) << kept;
    }
    // A limit below the newest picture alone still keeps that one.
    const fs::path newest =
        folder.saveScreenshot(picture, 10, system_clock::time_point(hours(480001)));
    EXPECT_TRUE(fs::exists(newest));
    for (const auto& p : saved) EXPECT_FALSE(fs::exists(p));
}

}  // namespace
}  // namespace brevant
