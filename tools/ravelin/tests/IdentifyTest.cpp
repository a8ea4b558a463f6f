// ravelin identify: the classes under which a file decrypts to a well-formed result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommandFixture.h"
#include "cipher/testing/ClassFacts.h"

namespace ravelin::testing {
namespace {

using ::testing::HasSubstr;

// The classes identify is held to, from the facts table: those whose format refuses data it did
// not make under the key, and those that accept anything (the random generator encrypts nothing).
std::vector<std::string> classesThat(bool refuseForeignData) {
    std::vector<std::string> progIds;
    for (const ClassFacts& f : classesWhere([&](const ClassFacts& f) {
             return f.kind != Kind::Generator && f.refusesForeignData() == refuseForeignData;
         })) {
        progIds.emplace_back(f.progId);
    }
    return progIds;
}
const std::vector<std::string> kCanTell = classesThat(true);
const std::vector<std::string> kCannotTell = classesThat(false);

// The test's files, without the user data folder (where the system-service class keeps the key
// containers of the system's cryptographic service, whatever the host).
std::vector<std::string> folderContent(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "data") names.push_back(entry.path().string());
    }
    std::ranges::sort(names);
    return names;
}

TEST_F(RavelinCommand, IdentifyFindsTheClassThatMadeAFileAndWritesNothing) {
    const std::string text = write("plain", "Minutes of the meeting of 3 March, as agreed.\n");
    const std::string binary = write("binary", sample(777));
    std::vector<std::string> all = kCanTell;
    all.insert(all.end(), kCannotTell.begin(), kCannotTell.end());
    for (const std::string& progId : all) {
        for (const auto& [kind, source] : {std::pair{"text", text}, std::pair{"binary", binary}}) {
            SCOPED_TRACE(progId + " " + kind);
            const std::string enc = path("enc");
            fs::remove(enc);
            ASSERT_EQ(ravelin({"encrypt", progId, "--key", "right key", source, enc}).status, 0);
            const auto before = folderContent(dir_);
            const Outcome o = ravelin({"identify", "--key", "right key", enc});
            EXPECT_EQ(folderContent(dir_), before);
            const bool canTell = std::ranges::find(kCanTell, progId) != kCanTell.end();
            if (canTell || std::string(kind) == "text") {
                EXPECT_EQ(o.status, 0) << o.err;
                EXPECT_EQ(o.out.substr(0, o.out.find('\n')), progId) << o.out;
            } else {
                // Binary data under a class without checks looks like any other bytes.
                EXPECT_EQ(o.status, 1);
                EXPECT_EQ(o.out, "");
            }
        }
    }
}

// Files of several pieces, read a piece at a time whatever order a class decrypts in (DS2 from
// the end): text is told from garbage over the whole of it.
TEST_F(RavelinCommand, IdentifyReadsLargeFilesAPieceAtATime) {
    std::string text;
    while (text.size() < (5u << 19)) text += "Minutes of the meeting of 3 March, as agreed.\n";
    write("plain", text);
    for (const char* progId : {"Ravelin.clsDS2", "Ravelin.clsSerpent", "Ravelin.clsRC4",
                               "Ravelin.clsBlowfish", "Ravelin.clsRijndael"}) {
        SCOPED_TRACE(progId);
        ASSERT_EQ(ravelin({"encrypt", progId, "--key", "right key", "--overwrite", path("plain"),
                           path("enc")})
                      .status,
                  0);
        const Outcome o = ravelin({"identify", "--key", "right key", path("enc")});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, std::string(progId) + "\n");
    }
    // Text but for one control character in its middle is no text.
    text[text.size() / 2] = '\x1B';
    write("plain", text);
    ASSERT_EQ(
        ravelin({"encrypt", "ds2", "--key", "k", "--overwrite", path("plain"), path("enc")}).status,
        0);
    EXPECT_EQ(ravelin({"identify", "--key", "k", path("enc")}).status, 1);
}

TEST_F(RavelinCommand, IdentifyUnderAWrongKeyFindsNothing) {
    write("plain", sample(500));
    for (const std::string& progId : kCanTell) {
        ASSERT_EQ(ravelin({"encrypt", progId, "--key", "right", "--overwrite", path("plain"),
                           path("enc")})
                      .status,
                  0);
        const Outcome o = ravelin({"identify", "--key", "wrong", path("enc")});
        EXPECT_EQ(o.status, 1) << progId << o.out;
        EXPECT_EQ(o.out, "") << progId;
        EXPECT_EQ(o.err, "ravelin: " + path("enc") +
                             ": no class decrypts it to a well-formed result under this key\n");
    }
}

TEST_F(RavelinCommand, IdentifyHelpNamesTheClassesItCannotTell) {
    const Outcome help = ravelin({"identify", "--help"});
    ASSERT_EQ(help.status, 0);
    std::string named;
    for (const std::string& progId : kCannotTell) named += (named.empty() ? "" : ", ") + progId;
    EXPECT_THAT(help.out, HasSubstr("give back is text: " + named + "."));
    const Outcome usage = ravelin({"identify", "-"});
    EXPECT_EQ(usage.status, 2);
}

}  // namespace
}  // namespace ravelin::testing
