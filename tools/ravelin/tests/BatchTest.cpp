// --output-dir: many files at once, each its own operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "CommandFixture.h"

namespace ravelin::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs encrypt and decrypt over many sources with --output-dir and compares statuses, messages and
// the files left behind. SetUp makes one folder for plain files, one for ciphertext and one for
// decrypted results; sources() fills the first and command() puts the file names after the
// options. Reports are compared as whole texts where the order of parallel work allows it, and as
// pieces with a total length where it does not.
class Batch : public RavelinCommand {
protected:
    // The folders must exist before a command runs, since an --output-dir that is not a folder is
    // refused.
    void SetUp() override {
        RavelinCommand::SetUp();
        for (const char* folder : {"in", "enc", "dec"}) fs::create_directory(path(folder));
    }

    // The files in/f0 .. in/f<n-1>, of sizes that cross the block sizes and the progress steps.
    std::vector<std::string> sources(std::size_t n) {
        std::vector<std::string> all;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string name = "in/f" + std::to_string(i);
            // The sizes are uneven and start at nothing: f0 has 0 bytes, f1 has 998, f5 has 4990,
            // and f6 wraps round to 988.
            all.push_back(write(name, sample(i * 997 % 5000 + i)));
        }
        return all;
    }

    // Takes the head by value, so callers can pass a braced list and the copy is extended in
    // place.
    static std::vector<std::string> command(std::vector<std::string> head,
                                            const std::vector<std::string>& files) {
        head.insert(head.end(), files.begin(), files.end());
        return head;
    }
};

TEST_F(Batch, EveryFileGoesToTheFolderUnderItsOwnName) {
    const auto files = sources(24);
    // The second round finds the results of the first in both folders, so the commands need
    // --overwrite. One worker and four must give the same files.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        const Outcome enc = ravelin(command({"encrypt", "blowfish", "--key", "k", "--overwrite",
                                             "--jobs", jobs, "--output-dir", path("enc")},
                                            files));
        ASSERT_EQ(enc.status, 0) << enc.err;
        EXPECT_EQ(enc.err, "");
        std::vector<std::string> encrypted;
        for (std::size_t i = 0; i < files.size(); ++i)
            encrypted.push_back(path("enc/f" + std::to_string(i)));
        const Outcome dec = ravelin(command({"decrypt", "blowfish", "--key", "k", "--overwrite",
                                             "--jobs", jobs, "--output-dir", path("dec")},
                                            encrypted));
        ASSERT_EQ(dec.status, 0) << dec.err;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string name = "f" + std::to_string(i);
            // Holds for the empty f0 as well, because the format adds a header and its ciphertext
            // is not empty.
            EXPECT_NE(read("enc/" + name), read("in/" + name));
            EXPECT_EQ(read("dec/" + name), read("in/" + name)) << name;
        }
    }
}

TEST_F(Batch, AFailedFileIsNamedAndTheOthersGoOn) {
    auto files = sources(6);
    ASSERT_EQ(ravelin(command({"encrypt", "tea", "--key", "k", "--output-dir", path("enc")}, files))
                  .status,
              0);
    // 40 bytes are a whole number of 8-byte blocks, so the refusal comes from the size found
    // inside the data and not from the file's length.
    write("enc/garbage", sample(40));
    // Without --overwrite this file makes f3 fail although its ciphertext is good.
    write("dec/f3", "exists already");
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < files.size(); ++i)
        inputs.push_back(path("enc/f" + std::to_string(i)));
    // With these three there are nine inputs. Four fail (f3, garbage, absent and the folder) and
    // five succeed, which gives the 4 of 9 in the last report.
    inputs.push_back(path("enc/garbage"));
    inputs.push_back(path("enc/absent"));
    inputs.push_back(path("in"));  // a folder

    const Outcome o = ravelin(command(
        {"decrypt", "tea", "--key", "k", "--jobs", "3", "--output-dir", path("dec")}, inputs));
    EXPECT_EQ(o.status, 1);
    // A report of two lines, the class's error and the command's own, is one string here, so the
    // lines must stand next to each other in the output.
    const std::string expected[] = {
        "ravelin: " + path("enc/f3") + ": " + path("dec/f3") +
            " exists; give --overwrite to replace it\n",
        "ravelin: " + path("enc/garbage") +
            ": error -2147221504 \"Incorrect size descriptor in TEA decryption\"\nravelin: " +
            path("enc/garbage") + ": wrong key or damaged data\n",
        "ravelin: " + path("enc/absent") +
            ": error -2147221504 \"Error in TEA DecryptFile procedure (Source file does not "
            "exist).\"\nravelin: " +
            path("enc/absent") + ": no such file\n",
        "ravelin: " + path("in") + ": " + path("in") +
            " is not a regular file (give - to read standard input)\n",
        "ravelin: 4 of 9 files failed\n",
    };
    // Three workers may finish in any order, so each report is searched for instead of comparing
    // the whole text. The lengths are added up for the check after the loop.
    std::size_t reported = 0;
    for (const std::string& report : expected) {
        EXPECT_THAT(o.err, HasSubstr(report));
        reported += report.size();
    }
    EXPECT_EQ(o.err.size(), reported) << o.err;  // nothing else, and no report torn apart
    for (const std::string name : {"f0", "f1", "f2", "f4", "f5"})
        EXPECT_EQ(read("dec/" + name), read("in/" + name)) << name;
    EXPECT_EQ(read("dec/f3"), "exists already");
    // A failed decryption must leave no file under its name, not even an empty or partial one.
    EXPECT_FALSE(fs::exists(path("dec/garbage")));
    EXPECT_FALSE(fs::exists(path("dec/absent")));
}

TEST_F(Batch, TheCommandLineIsCheckedBeforeAnyFile) {
    const auto files = sources(2);
    write("elsewhere/f0", "same name as in/f0");
    // An empty message means that the status alone is compared, for the cases where the wording is
    // not pinned here.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {command({"encrypt", "tea", "--key", "k", "--output-dir", path("nowhere")}, files),
         "ravelin: --output-dir " + path("nowhere") + " is not a folder\n"},
        {command({"encrypt", "tea", "--key", "k", "--output-dir", path("enc")},
                 {files[0], files[1], path("elsewhere/f0")}),
         "ravelin: " + files[0] + " and " + path("elsewhere/f0") +
             " would both be written to f0 in the output folder\n"},
        {command({"encrypt", "tea", "--key", "k", "--output-dir", path("enc")}, {files[0], "-"}),
         "ravelin: --output-dir takes files, not - (standard input)\n"},
        {command({"encrypt", "tea", "--key", "k", "--output-dir", path("enc")},
                 {files[0], files[1] + "/"}),
         "ravelin: " + files[1] + "/ is not a file (a name ending in / is a folder's)\n"},
        {command({"encrypt", "tea", "--output-dir", path("enc")}, files), ""},
        {command({"encrypt", "tea", "--key", "k", "--jobs", "0", "--output-dir", path("enc")},
                 files),
         ""},
    };
    for (const Case& c : cases) {
        const Outcome o = ravelin(c.args);
        EXPECT_EQ(o.status, 2) << ::testing::PrintToString(c.args);
        if (!c.message.empty()) {
            EXPECT_EQ(o.err, c.message);
        }
        // Most cases also name good files. The folder still being empty shows that none of them
        // was started before the bad argument was found.
        EXPECT_TRUE(fs::is_empty(path("enc")));
    }
}

// The double's EncryptFile answers False where the built-in classes raise an error, so the batch
// has to count that answer as a failure too.
TEST_F(Batch, ClassesThatDecideOverwriteThemselvesServeBatchesToo) {
    registerDoubles();
    const auto files = sources(3);
    write("enc/f1", "earlier");
    const Outcome o = ravelin(command(
        {"encrypt", "Doubles.clsFlagFile", "--key", "k", "--output-dir", path("enc")}, files));
    EXPECT_EQ(o.status, 1);
    // The first line names the source and the second the destination that was in the way. With one
    // failing file the order is fixed and the whole text can be compared.
    EXPECT_EQ(o.err,
              "ravelin: " + files[1] + ": EncryptFile returned False\nravelin: " + path("enc/f1") +
                  ": exists; give --overwrite to replace it\n" + "ravelin: 1 of 3 files failed\n");
    EXPECT_EQ(read("enc/f1"), "earlier");
    EXPECT_TRUE(fs::exists(path("enc/f0")));
}

TEST_F(Batch, OneProgressDisplayForTheWholeBatch) {
    std::vector<std::string> files;
    // Eight files of 640 KiB make 5120 KiB, the 5.0 MiB expected as the total.
    for (int i = 0; i < 8; ++i)
        files.push_back(write("in/big" + std::to_string(i), sample(640u << 10)));
    const Outcome o = runRavelinOnTerminal(
        {command({"encrypt", "tea", "--key", "k", "--output-dir", path("enc")}, files), {}, {}});
    ASSERT_EQ(o.status, 0) << o.out;
    // The total is every file's bytes; the display ends once, with a finished line.
    EXPECT_THAT(o.out, HasSubstr(" / 5.0 MiB"));
    // A display for a single file would show its own size as the total.
    EXPECT_THAT(o.out, Not(HasSubstr(" / 640.0 KiB")));
    // Matches a line that has reached the end and shows the elapsed time. [^\r]* cannot run over a
    // carriage return, so two redraws are not taken for one match.
    const std::regex finished("5\\.0 MiB / 5\\.0 MiB  100%   [^\\r]* in [0-9]+:[0-9][0-9]");
    const auto count = std::distance(std::sregex_iterator(o.out.begin(), o.out.end(), finished),
                                     std::sregex_iterator());
    EXPECT_EQ(count, 1) << o.out;
}

}  // namespace
}  // namespace ravelin::testing
