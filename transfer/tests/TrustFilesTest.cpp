#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/ScratchFolder.h"
#include "transfer/tests/KnownFingerprints.h"
#include "transfer/PrivateFiles.h"
#include "transfer/TrustFiles.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScratchFolder;

using testing::fp;
using testing::kAnn;
using testing::kBob;
using testing::kEve;

std::string errorOfAllowList(const std::string& text) {
    try {
        AllowList::parse(text, "allowed");
    } catch (const FileTrouble& e) {
        return e.what();
    }
    return "";
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AllowList, ReadsEntriesCommentsAndLabels) {
    const std::string text = std::string("# senders of the office\n\n") + kAnn +
                             "  laptop of ann\r\n" + "   \t" +
                             "a3r73d62fg5wbk2zkv66mhw3blwnwiyrgs7dbz23ivpy4g3zf6uq\n" + "  # " +
                             kEve + " not any more\n" + kBob;  // no line end at the end
    const AllowList list = AllowList::parse(text, "allowed");
    ASSERT_EQ(list.entries().size(), 3u);
    EXPECT_EQ(list.entries()[0].label, "laptop of ann");
    EXPECT_EQ(list.entries()[1].label, "");
    EXPECT_EQ(list.entries()[1].fingerprint, fp(kAnn));
    ASSERT_TRUE(list.find(fp(kBob)));
    EXPECT_EQ(list.find(fp(kAnn))->label, "laptop of ann");
    EXPECT_FALSE(list.find(fp(kEve))) << "a commented line lets nobody in";
    EXPECT_TRUE(AllowList::parse("", "allowed").entries().empty());
}

TEST(AllowList, RefusesTheWholeFileNamingEveryBadLine) {
    struct Case {
        std::string text;
        std::vector<std::string> reported;  // each must be in the error
    };
    const std::string longLine(kMaxTrustLine + 1, 'x');
    for (const Case& c : std::vector<Case>{
             {std::string(kAnn) + "\nnot-a-key label\n", {"allowed:2: 'not-a-key' is no key"}},
             {"# ok\n" + longLine + "\n" + kBob + "\n",
              {"allowed:2: the line is longer than 4096"}},
             {std::string("ssh-ed25519 AAAA comment\n") + kAnn + "X\n",
              {"allowed:1: 'ssh-ed25519'", "allowed:2: '" + std::string(kAnn) + "X'"}},
             {"\x01\xff bad\n",
              {"allowed:1: '?"
               "?' is no key"}},
         }) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const std::string error = errorOfAllowList(c.text);
        ASSERT_FALSE(error.empty());
        for (const auto& part : c.reported) EXPECT_NE(error.find(part), std::string::npos) << error;
    }
}

TEST(AllowList, ManyBadLinesAreCountedNotAllShown) {
    std::string text;
    for (int i = 0; i < 25; ++i) text += "bad\n";
    const std::string error = errorOfAllowList(text);
    EXPECT_NE(error.find("allowed:10:"), std::string::npos);
    EXPECT_EQ(error.find("allowed:11:"), std::string::npos);
    EXPECT_NE(error.find("(and 15 more bad lines)"), std::string::npos) << error;
}

TEST(AllowList, LoadsBoundedRegularFiles) {
    ScratchFolder scratch;
    const fs::path good = scratch / "allowed";
    std::ofstream(good) << kAnn << " ann\n";
    EXPECT_EQ(AllowList::load(good).entries().size(), 1u);
    fs::create_symlink(good, scratch / "link");
    EXPECT_EQ(AllowList::load(scratch / "link").entries().size(), 1u) << "the user named it";

    const fs::path large = scratch / "large";
    std::ofstream(large) << std::string(kMaxTrustFile + 1, '#');
    fs::create_directory(scratch / "folder");
    struct Case {
        fs::path path;
        const char* reason;
    };
    for (const Case& c :
         {Case{large, "larger than 1048576 bytes"}, Case{scratch / "folder", "not a regular file"},
          Case{scratch / "missing", "No such file"}}) {
        SCOPED_TRACE(c.path.string());
        try {
            AllowList::load(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const FileTrouble& e) {
            EXPECT_NE(std::string(e.what()).find(c.path.string() + ": "), std::string::npos);
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(KnownReceivers, ReceiverNames) {
    struct Case {
        const char* host;
        int port;
        const char* name;
    };
    for (const Case& c :
         {Case{"Files.Example", 5001, "files.example:5001"}, Case{"127.0.0.1", 1, "127.0.0.1:1"},
          Case{"::1", 65535, "[::1]:65535"}, Case{"FE80::1", 80, "[fe80::1]:80"}}) {
        EXPECT_EQ(KnownReceivers::receiverName(c.host, c.port), c.name);
    }
}

TEST(KnownReceivers, UnknownThenKnownThenChanged) {
    ScratchFolder scratch;
    const fs::path path = scratch / "config/skiffline/known_receivers";
    KnownReceivers known(path);
    EXPECT_EQ(known.lookup("host", 5001, fp(kAnn)).match, KnownReceivers::Match::kUnknown);
    EXPECT_FALSE(fs::exists(path)) << "looking writes nothing";

    known.remember("HOST", 5001, fp(kAnn), "first seen today");
    EXPECT_EQ(contents(path), "host:5001 " + std::string(kAnn) + " first seen today\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const KnownReceivers reread(path);
    EXPECT_EQ(reread.lookup("host", 5001, fp(kAnn)).match, KnownReceivers::Match::kKnown);
    const auto changed = reread.lookup("host", 5001, fp(kEve));
    EXPECT_EQ(changed.match, KnownReceivers::Match::kChanged);
    ASSERT_TRUE(changed.remembered);
    EXPECT_EQ(*changed.remembered, fp(kAnn));
    EXPECT_EQ(reread.lookup("host", 5002, fp(kEve)).match, KnownReceivers::Match::kUnknown)
        << "another port is another receiver";
}

TEST(KnownReceivers, RememberingKeepsEveryOtherLine) {
    ScratchFolder scratch;
    const fs::path path = scratch / "known_receivers";
    const std::string others = "# receivers of the office\n" + std::string("a.example:1 ") + kBob +
                               "\n\n[::1]:7  " + kEve + "\tlabel kept\n";
    writePrivateFile(path, others + "host:9 " + kBob + "\n", true);

    KnownReceivers known(path);
    // A line another sender added after this one read the file stays too.
    writePrivateFile(path, others + "host:9 " + kBob + "\nlate:2 " + kAnn + "\n", true);
    known.remember("host", 9, fp(kAnn));
    EXPECT_EQ(contents(path), others + "late:2 " + std::string(kAnn) + "\nhost:9 " + kAnn + "\n");
    EXPECT_EQ(known.lookup("host", 9, fp(kAnn)).match, KnownReceivers::Match::kKnown);
    EXPECT_EQ(known.lookup("::1", 7, fp(kEve)).match, KnownReceivers::Match::kKnown);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.folder()), fs::directory_iterator()), 1)
        << "no temporary is left";
}

TEST(KnownReceivers, RefusesBadLinesAndALinkAtItsPath) {
    ScratchFolder scratch;
    const fs::path bad = scratch / "bad";
    writePrivateFile(
        bad, std::string("ok:1 ") + kAnn + "\nno-port " + kAnn + "\nok:2\nok:0 " + kAnn + "\n",
        true);
    try {
        KnownReceivers known(bad);
        ADD_FAILURE() << "read";
    } catch (const FileTrouble& e) {
        const std::string error = e.what();
        for (const std::string& part :
             {bad.string() + ":2: 'no-port' is no receiver", bad.string() + ":3: '' is no key",
              bad.string() + ":4: 'ok:0' is no receiver"}) {
            EXPECT_NE(error.find(part), std::string::npos) << error;
        }
    }

    // A link at the path, whether it leads to a file of the user's or nowhere, is neither read
    // nor replaced.
    const fs::path target = scratch / "target";
    writePrivateFile(target, std::string("t:1 ") + kBob + "\n", true);
    const fs::path link = scratch / "known_receivers";
    fs::create_symlink(target, link);
    EXPECT_THROW(KnownReceivers known(link), FileTrouble);
    fs::remove(link);
    KnownReceivers known(link);
    fs::create_symlink(target, link);
    EXPECT_THROW(known.remember("h", 1, fp(kAnn)), FileTrouble);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(target), std::string("t:1 ") + kBob + "\n");
}

}  // namespace
}  // namespace skiffline
