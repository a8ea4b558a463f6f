// What the command must never do, whatever it is given: replace what is not a regular file,
// leave a temporary behind when it is interrupted, hold unbounded input in memory, or fail
// without saying why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "CommandFixture.h"
#include "platform/testing/DestinationKinds.h"

namespace ravelin::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

std::size_t entryCount(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class Safety : public RavelinCommand {
protected:
    void SetUp() override {
        RavelinCommand::SetUp();
        registerDoubles();
    }
};

// Each road the command writes a DEST by (the class's file operation, raising or answering with
// a Boolean; the streamed operation from standard input), against every kind of DEST: nothing and
// regular files are replaced (a link's target, with its mode), the rest refused with exit 2.
TEST_F(Safety, OnlyAbsentOrRegularDestinationsAreReplaced) {
    const std::string plain = sample(3000);
    write("plain", plain);
    ASSERT_EQ(ravelin({"encrypt", "tea", "--key", "k", path("plain"), path("tea")}).status, 0);
    ASSERT_EQ(ravelin({"encrypt", "ds2", "--key", "k", path("plain"), path("ds2")}).status, 0);
    struct Road {
        std::string name;
        std::vector<std::string> args;  // DEST follows
        std::string input;
    };
    const Road roads[] = {
        {"file operation", {"decrypt", "tea", "--key", "k", "--overwrite", path("tea")}, ""},
        {"Boolean file operation",
         {"decrypt", "ds2", "--key", "k", "--overwrite", path("ds2")},
         ""},
        {"standard input", {"decrypt", "tea", "--key", "k", "--overwrite", "-"}, read("tea")},
    };
    for (const Road& road : roads) {
        const fs::path folder = dir_ / road.name;
        fs::create_directory(folder);
        for (const auto& kind : platform::testing::destinationKinds(folder)) {
            SCOPED_TRACE(road.name + " into " + kind.name);
            const std::size_t before = entryCount(folder);
            std::vector<std::string> args = road.args;
            args.push_back(kind.dest.string());
            const Outcome o = ravelin(args, road.input);
            if (kind.replaced.empty()) {
                EXPECT_EQ(o.status, 2);
                EXPECT_THAT(o.err, HasSubstr(kind.dest.string()));
                EXPECT_THAT(o.err, HasSubstr("only a regular file is replaced"));
            } else {
                EXPECT_EQ(o.status, 0) << o.err;
            }
            platform::testing::expectOutcome(kind, o.status == 0, plain, before);
        }
    }
}

// Started on a file large enough to take a while, the command is sent the signal once it holds a
// file open in `folder` (its temporary). Nothing when it finished before the signal came; then a
// larger file is tried.
std::optional<int> interrupt(const std::vector<std::string>& args, const fs::path& folder,
                             int signal, const std::string& errors) {
    const pid_t pid = startRavelin(args, errors);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const std::string inFolder = folder.string() + "/";
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return std::nullopt;
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code gone;
            if (fs::read_symlink(fd.path(), gone).string().starts_with(inFolder)) {
                kill(pid, signal);
                const int status = finish(pid);
                if (status == 0) return std::nullopt;  // it was done before the signal came
                return status;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    kill(pid, SIGKILL);
    finish(pid);
    ADD_FAILURE() << "the command never opened a file in " << folder;
    return std::nullopt;
}

// Interrupted while it writes, the command leaves nothing in the destination's folder (no
// temporary, no DEST) and ends by the signal, as shells expect (130, 143, 129, 153).
TEST_F(Safety, AnInterruptedCommandLeavesNothingBehind) {
    const fs::path out = dir_ / "out";
    fs::create_directory(out);
    struct Operation {
        std::string name;
        std::function<std::vector<std::string>(std::size_t)> args;  // for a source of that size
    };
    const auto source = [&](const std::string& name, std::size_t size) {
        if (!fs::exists(path(name)) || fs::file_size(path(name)) != size) write(name, sample(size));
        return path(name);
    };
    const Operation operations[] = {
        {"encrypt",
         [&](std::size_t size) {
             return std::vector<std::string>{
                 "encrypt", "tea", "--key", "k", source("plain", size), (out / "dest").string()};
         }},
        {"decrypt",
         [&](std::size_t size) {
             const std::string cipher = path("cipher-" + std::to_string(size));
             if (!fs::exists(cipher)) {
                 EXPECT_EQ(ravelin({"encrypt", "tea", "--key", "k", source("plain", size), cipher})
                               .status,
                           0);
             }
             return std::vector<std::string>{"decrypt", "tea",  "--key",
                                             "k",       cipher, (out / "dest").string()};
         }},
        {"batch",
         [&](std::size_t size) {
             std::vector<std::string> args{"encrypt", "tea", "--key",        "k",
                                           "--jobs",  "2",   "--output-dir", out.string()};
             for (int i = 0; i < 4; ++i)
                 args.push_back(source("part" + std::to_string(i), size / 4));
             return args;
         }},
    };
    for (const Operation& operation : operations) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
            SCOPED_TRACE(operation.name + ", signal " + std::to_string(signal));
            std::optional<int> status;
            for (std::size_t size = 16u << 20; !status && size <= (64u << 20); size *= 4) {
                fs::remove_all(out);
                fs::create_directory(out);
                status = interrupt(operation.args(size), out, signal, path("errors"));
            }
            ASSERT_TRUE(status) << "the command was never caught at work";
            EXPECT_EQ(*status, 128 + signal);
            // A batch may have finished some files before the signal: those are whole.
            for (const auto& entry : fs::directory_iterator(out)) {
                EXPECT_EQ(operation.name, "batch") << entry.path() << " was left";
                const auto plainSize = fs::file_size(path(entry.path().filename()));
                EXPECT_EQ(fs::file_size(entry.path()), (plainSize + 12 + 7) / 8 * 8)
                    << entry.path() << " is not whole";
            }
            fs::remove_all(out);
            fs::create_directory(out);
        }
    }
}

// Past a file-size limit (with SIGXFSZ ignored, a write fails as on a full disk), every class
// says why, the Boolean ones too, and no temporary is left; without it ignored, the command ends
// by the signal.
TEST_F(Safety, AWriteThatCannotFinishIsExplained) {
    const std::string plain = write("plain", sample(1u << 20));
    for (const std::string progId : {"tea", "ds2", "rijndael"}) {
        SCOPED_TRACE(progId);
        const std::string dest = path("dest");
        Launch launch{{"encrypt", progId, "--key", "k", plain, dest}, {}, {}, 64u << 10, true};
        const Outcome o = runRavelin(launch);
        EXPECT_EQ(o.status, 1);
        const std::string first = progId == "tea" ? "error 75 \"Path/File access error\"\n"
                                                  : "ravelin: EncryptFile returned False\n";
        EXPECT_EQ(o.err, first + "ravelin: " + dest + ": cannot be written: File too large\n");
        EXPECT_EQ(entryCount(dir_), 2u) << "the source and the registrations only";

        launch.fileSizeSignalIgnored = false;
        EXPECT_EQ(runRavelin(launch).status, 128 + SIGXFSZ);
        EXPECT_EQ(entryCount(dir_), 2u);
    }
}

// Standard input is bounded on every road: refused the moment it passes the class's limit (and
// not read on), at most a few MiB for a terminal, and a temporary that cannot be written names its
// folder and the system's reason.
TEST_F(Safety, StandardInputIsBounded) {
    const std::string endless(16u << 20, 'x');
    const Outcome limit =
        ravelin({"encrypt", "Doubles.clsSmallLimit", "--key", "k", "-", "-"}, endless);
    EXPECT_EQ(limit.status, 1);
    EXPECT_EQ(limit.err,
              "error 6 \"Overflow\"\nravelin: standard input: more than the 4096 bytes this class "
              "can encrypt\n");
    EXPECT_LT(limit.inputTaken, 1u << 20) << "read on past the limit";
    const Outcome within =
        ravelin({"encrypt", "Doubles.clsSmallLimit", "--key", "k", "-", "-"}, sample(4096));
    EXPECT_EQ(within.status, 0) << within.err;
    EXPECT_EQ(within.out.size(), 4096u);

    // To a terminal, with standard input that never ends.
    const Outcome terminal =
        runRavelinOnTerminal({{"decrypt", "tea", "--key", "k", "-", "-"}, {{0, "/dev/zero"}}, {}});
    EXPECT_EQ(terminal.status, 2);
    EXPECT_THAT(terminal.out, HasSubstr("more than 16 MiB to show on a terminal"));
    EXPECT_LT(terminal.peakKiB, 128 * 1024) << "memory grew with the input";
    write("large", std::string(17u << 20, 'x'));
    const Outcome largeFile =
        runRavelinOnTerminal({{"decrypt", "tea", "--key", "k", path("large"), "-"}, {}, {}});
    EXPECT_EQ(largeFile.status, 2);
    EXPECT_THAT(largeFile.out, HasSubstr("is more than 16 MiB to show on a terminal"));

    // More than the spool keeps in memory goes to a temporary file.
    const std::string twoMiB = sample(2u << 20);
    const Outcome noFolder = ravelin({"encrypt", "tea", "--key", "k", "-", path("o")}, twoMiB,
                                     {{"TMPDIR", path("missing")}});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.err, "ravelin: cannot create a temporary file in " + path("missing") +
                                ": No such file or directory (for standard input)\n");
    Launch full{{"encrypt", "tea", "--key", "k", "-", "-"},
                twoMiB,
                {{"TMPDIR", dir_.string()}},
                (1u << 20) + 100,
                true};
    const Outcome cannotWrite = runRavelin(full);
    EXPECT_EQ(cannotWrite.status, 1);
    EXPECT_EQ(cannotWrite.err, "ravelin: cannot write the temporary file for the input in " +
                                   dir_.string() + ": File too large\n");
    EXPECT_FALSE(fs::exists(path("o")));
}

}  // namespace
}  // namespace ravelin::testing
