/*
 * Checks that a file name supplied by the other side can only ever produce a file beneath the
 * chosen folder, and that the file appears under its final name only on commit. The NameRule tests
 * run against one folder tree with links in it, once per way of walking a path, and compare
 * directory listings before and after to catch stray files. The remaining tests follow a single
 * transfer through its order of calls: open, write, then commit, abandon, discard or plain
 * destruction. They read the disk between those steps, so they pin down both what each step leaves
 * there and what it must not touch.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/component/Error.h"
#include "platform/testing/RaisesError.h"
#include "platform/text/Unicode.h"
#include "transfer/Destination.h"
#include "transfer/tests/TestSupport.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ScratchFolder;

// Everything under a folder, as relative paths, to see what a refused name left behind.
std::vector<std::string> contents(const fs::path& folder) {
    // The iterator lists a link to a folder but does not descend into it. fs::relative resolves
    // links, so receive/link is listed under the path of its target, sentinel. Only paths are
    // gathered, so a change to a file's bytes does not show here.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        out.push_back(fs::relative(e.path(), folder).string());
    }
    // Directory iteration has no specified order; without the sort two listings of an unchanged
    // tree could compare unequal.
    std::sort(out.begin(), out.end());
    return out;
}

// The parameter picks the walk, and both helpers that take it must pass it on, so that each rule
// is held to by both walks. ScratchFolder is declared first because SetUp derives the two paths
// from it.
class NameRule : public ::testing::TestWithParam<Destination::Walk> {
protected:
    // root/receive is the receive folder with a subfolder and a link that leads out to
    // root/sentinel; root/sentinel must stay as it is.
    void SetUp() override {
        receive_ = root_ / "receive";
        sentinel_ = root_ / "sentinel";
        fs::create_directories(receive_ / "sub");
        fs::create_directories(sentinel_);
        // One link leads out of the receive folder and the other stays inside it. Names through
        // either are refused, which shows that the rule concerns links as such and not where they
        // point.
        fs::create_symlink(sentinel_, receive_ / "link");
        fs::create_symlink(receive_ / "sub", receive_ / "inner");
    }
    Destination open(std::u16string_view name) {
        return Destination::beneath(receive_, name, GetParam());
    }

    ScratchFolder root_;
    fs::path receive_, sentinel_;
};

TEST_P(NameRule, RefusedNamesWriteNothingAnywhere) {
    // Backslash counts as a separator like the slash, so both spellings of a climb are listed. The
    // name with a zero inside is built with an explicit length of 3; from the bare literal it
    // would end at "a" and be an acceptable name.
    const std::u16string refused[] = {u"../x",        u"a/../../x",
                                      u"a\\..\\x",    u"/etc/x",
                                      u"C:\\x",       u"c:x",
                                      u"\\\\host\\x", u".",
                                      u"..",          u"",
                                      u"a//b",        u"a/",
                                      u"sub/./x",     std::u16string(u"a\0b", 3),
                                      u"a\nb",        u"a\x1b[31mb",
                                      u"a\x7f",       u"link/x",
                                      u"inner/x",     u"sub\\..\\..\\x",
                                      u"...",         u"   ",
                                      u"sub/ . /x",   u"x/. ."};
    // The listing starts at the root rather than at receive, so that a file written into sentinel
    // or beside the receive folder would show up too.
    const auto before = contents(root_.folder());
    for (const auto& name : refused) {
        const auto e = platform::testing::errorOf([&] { open(name); });
        // This has to be an ASSERT: the next lines read the error through e, which holds nothing
        // when the name was accepted.
        ASSERT_TRUE(e) << "accepted " << platform::text::toUtf8(name);
        EXPECT_EQ(e->number(), platform::kObjectErrorBase) << platform::text::toUtf8(name);
        EXPECT_NE(e->description().find(u"Refused file name"), std::u16string::npos);
        // The message shows control characters escaped.
        for (const char16_t c : e->description()) EXPECT_GE(c, 0x20);
    }
    EXPECT_EQ(contents(root_.folder()), before);
}

TEST_P(NameRule, AcceptedNamesLandBeneathTheFolder) {
    // Counterparts to the refused list: dots are fine as part of a longer component, as in
    // "..hidden", while a component of dots alone is not. The backslash in the sixth name makes it
    // the file other inside sub.
    const std::u16string accepted[] = {u"a..b.txt",
                                       u"..hidden",
                                       u"x (1).zip",
                                       u"e... (Japan).zip",
                                       u"sub/file",
                                       u"sub\\other",
                                       std::u16string(255, u'n')};
    for (const auto& name : accepted) {
        Destination d = open(name);
        d.write(Bytes{1, 2, 3});
        d.commit();
    }
    EXPECT_EQ(testing::readFile(receive_ / "a..b.txt"), (Bytes{1, 2, 3}));
    EXPECT_TRUE(fs::exists(receive_ / "..hidden"));
    EXPECT_TRUE(fs::exists(receive_ / "x (1).zip"));
    EXPECT_TRUE(fs::exists(receive_ / "e... (Japan).zip"));
    EXPECT_TRUE(fs::exists(receive_ / "sub" / "file"));
    EXPECT_TRUE(fs::exists(receive_ / "sub" / "other"));
    EXPECT_TRUE(fs::exists(receive_ / std::string(255, 'n')));
    EXPECT_TRUE(fs::is_empty(sentinel_));
}

TEST_P(NameRule, MissingSubfoldersAreCreatedBeneathTheFolder) {
    {
        Destination d = open(u"new/deeper/x");
        d.write(Bytes{5});
        d.commit();
    }
    EXPECT_EQ(testing::readFile(receive_ / "new" / "deeper" / "x"), Bytes{5});
    {
        Destination d = open(u"sub\\made\\y");
        // Committing without a single write is valid and still leaves a file at the name.
        d.commit();
    }
    EXPECT_TRUE(fs::exists(receive_ / "sub" / "made" / "y"));
    // Nothing is created through a link, and a file where a folder is named stays a file.
    EXPECT_THROW(open(u"link/new/x"), NameRefused);
    // inner points at sub, so a walk that followed it would create sub/new; the last check of this
    // test looks for exactly that folder.
    EXPECT_THROW(open(u"inner/new/x"), NameRefused);
    testing::writeFile(receive_ / "plain", Bytes{1});
    EXPECT_THAT([&] { open(u"plain/new/x"); }, platform::testing::RaisesError(76));
    EXPECT_TRUE(fs::is_empty(sentinel_));
    EXPECT_FALSE(fs::exists(receive_ / "sub" / "new"));
}

// What a host learns before it takes a file: nothing is created, and no link is followed.
TEST_P(NameRule, OccupantIsWhatStandsAtTheNameToday) {
    using Occupant = Destination::Occupant;
    testing::writeFile(receive_ / "sub" / "file", Bytes{1});
    // The target does not exist, so a check that followed links would report the name as free.
    // Expecting Other proves that the link itself is examined.
    fs::create_symlink(receive_ / "nothing", receive_ / "dangling");
    const auto occupant = [&](std::u16string_view name) {
        return Destination::occupantBeneath(receive_, name, GetParam());
    };
    const auto before = contents(root_.folder());
    EXPECT_EQ(occupant(u"free"), Occupant::Nothing);
    // Missing folders on the way mean that nothing stands there; they are neither an error nor
    // created by asking.
    EXPECT_EQ(occupant(u"not/yet/there"), Occupant::Nothing);
    EXPECT_EQ(occupant(u"sub"), Occupant::Folder);
    EXPECT_EQ(occupant(u"sub\\file"), Occupant::Other);
    EXPECT_EQ(occupant(u"link"), Occupant::Other) << "the link itself, not where it leads";
    EXPECT_EQ(occupant(u"dangling"), Occupant::Other);
    // A link as the last component is merely reported, but a link as a folder on the way is
    // refused, just as when opening.
    EXPECT_THROW(occupant(u"link/x"), NameRefused);
    EXPECT_THROW(occupant(u"../x"), NameRefused);
    EXPECT_EQ(contents(root_.folder()), before);
}

INSTANTIATE_TEST_SUITE_P(Walks, NameRule,
                         ::testing::Values(Destination::Walk::Kernel,
                                           Destination::Walk::ByComponent));

TEST(Destination, WritesThePartFileAndRenamesItOnCommit) {
    ScratchFolder dir;
    // The earlier file is deliberately longer than the new one: writing 3 bytes over it in place
    // would leave 4997 old bytes at the end.
    testing::writeFile(dir / "f.bin", Bytes(5000, 7));
    Destination d = Destination::beneath(dir.folder(), u"f.bin");
    d.write(Bytes{1, 2});
    // Read while the transfer is still open, so written bytes must already be visible in the
    // partial file before commit.
    EXPECT_EQ(testing::readFile(dir / "f.bin.part"), (Bytes{1, 2}));
    EXPECT_EQ(testing::readFile(dir / "f.bin"), Bytes(5000, 7))
        << "the earlier file survives until the end";
    d.write(Bytes{3});
    d.commit();
    EXPECT_EQ(testing::readFile(dir / "f.bin"), (Bytes{1, 2, 3}))
        << "a longer earlier file is replaced whole";
    EXPECT_FALSE(fs::exists(dir / "f.bin.part"));
}

// What may stand at the partial file's name before a transfer starts: the user's own file, a
// hard link to a file elsewhere, a symbolic link to one, or to nothing. Whatever it is, it is
// not opened, followed, truncated or renamed: the transfer takes the next free name.
TEST(Destination, LeavesAloneWhateverStandsAtThePartialName) {
    enum class Occupant { OwnFile, HardLink, SymbolicLink, DanglingLink };
    for (const auto occupant :
         {Occupant::OwnFile, Occupant::HardLink, Occupant::SymbolicLink, Occupant::DanglingLink}) {
        for (const bool completes : {true, false}) {
            // Gives each combination its own number in a failure message: HardLink with a commit
            // is 1 * 2 + 1 = 3, and the range runs from 0 to 7.
            SCOPED_TRACE(static_cast<int>(occupant) * 2 + completes);
            ScratchFolder root;
            const fs::path dir = root / "in", outside = root / "outside";
            fs::create_directories(dir);
            testing::writeFile(outside, Bytes{'k', 'e', 'e', 'p'});
            testing::writeFile(dir / "report", Bytes{'o', 'l', 'd'});
            const fs::path part = dir / "report.part";
            switch (occupant) {
                case Occupant::OwnFile:
                    testing::writeFile(part, Bytes{'m', 'i', 'n', 'e'});
                    break;
                case Occupant::HardLink:
                    fs::create_hard_link(outside, part);
                    break;
                case Occupant::SymbolicLink:
                    fs::create_symlink(outside, part);
                    break;
                case Occupant::DanglingLink:
                    fs::create_symlink(root / "nothing", part);
                    break;
            }
            // symlink_status looks at the link itself; a following status call would report the
            // dangling link as not found.
            const auto before = fs::symlink_status(part).type();
            {
                Destination d = Destination::beneath(dir, u"report");
                EXPECT_EQ(d.partDisplayPath(),
                          platform::text::fromUtf8((dir / "report.1.part").string()));
                d.write(Bytes{'n', 'e', 'w'});
                // Without a commit the destructor ends the transfer at the closing brace, and the
                // partial file is expected to remain.
                if (completes) d.commit();
            }
            const Bytes expected = completes ? Bytes{'n', 'e', 'w'} : Bytes{'o', 'l', 'd'};
            EXPECT_EQ(testing::readFile(dir / "report"), expected);
            EXPECT_EQ(fs::exists(dir / "report.1.part"), !completes);
            // Both the hard link and the symbolic link lead to this file, so writing or truncating
            // through either would change these bytes.
            EXPECT_EQ(testing::readFile(outside), (Bytes{'k', 'e', 'e', 'p'}));
            EXPECT_EQ(fs::symlink_status(part).type(), before);
            if (occupant == Occupant::OwnFile) {
                EXPECT_EQ(testing::readFile(part), (Bytes{'m', 'i', 'n', 'e'}));
            }
            // Opening the dangling link for creation would have made its target.
            EXPECT_FALSE(fs::exists(root / "nothing"));
        }
    }
}

// Only the file made for the transfer is renamed over the destination.
TEST(Destination, ACommitRefusesAPartialFileReplacedMeanwhile) {
    ScratchFolder dir;
    testing::writeFile(dir / "f", Bytes{9});
    Destination d = Destination::beneath(dir.folder(), u"f");
    d.write(Bytes{1});
    // The name stays the same but the file behind it is a different one, so commit cannot rely on
    // the name alone. The new content has another length, which shows afterwards that it was
    // neither moved nor altered.
    fs::remove(dir / "f.part");
    testing::writeFile(dir / "f.part", Bytes{6, 6, 6});
    EXPECT_THROW(d.commit(), platform::Error);
    EXPECT_EQ(testing::readFile(dir / "f"), Bytes{9});
    EXPECT_EQ(testing::readFile(dir / "f.part"), (Bytes{6, 6, 6}));
}

TEST(Destination, AbandonKeepsThePartFileAndTheEarlierFile) {
    ScratchFolder dir;
    testing::writeFile(dir / "f", Bytes{9});
    {
        Destination d = Destination::beneath(dir.folder(), u"f");
        d.write(Bytes{1});
        // The inner scope makes the destructor run before the checks, so they also prove that
        // destruction after abandon removes nothing.
        d.abandon();
    }
    EXPECT_EQ(testing::readFile(dir / "f"), Bytes{9});
    EXPECT_EQ(testing::readFile(dir / "f.part"), Bytes{1});
}

TEST(Destination, DiscardRemovesOnlyItsOwnPartialFile) {
    ScratchFolder dir;
    testing::writeFile(dir / "f", Bytes{9});
    {
        Destination d = Destination::beneath(dir.folder(), u"f");
        d.write(Bytes{1});
        d.discard();
    }
    EXPECT_EQ(testing::readFile(dir / "f"), Bytes{9});
    EXPECT_FALSE(fs::exists(dir / "f.part"));
    // A file put in the partial file's place since is not the transfer's to remove.
    Destination d = Destination::beneath(dir.folder(), u"f");
    // The swap happens while the transfer is open, so discard finds a stranger's file at its own
    // partial name and must leave it there.
    fs::remove(dir / "f.part");
    testing::writeFile(dir / "f.part", Bytes{6});
    d.discard();
    EXPECT_EQ(testing::readFile(dir / "f.part"), Bytes{6});
    EXPECT_EQ(testing::readFile(dir / "f"), Bytes{9});
}

TEST(Destination, HostPathsAreUsedAsTheyStand) {
    ScratchFolder dir;
    fs::create_directories(dir / "real");
    // In contrast to beneath, at follows links in the folder part, so the file is expected in the
    // real folder.
    fs::create_symlink(dir / "real", dir / "viaLink");
    Destination d = Destination::at(dir / "viaLink" / "chosen.bin");
    d.write(Bytes{4});
    d.commit();
    EXPECT_EQ(testing::readFile(dir / "real" / "chosen.bin"), Bytes{4});
}

TEST(Destination, AFolderOfThatNameCannotBeReplaced) {
    ScratchFolder dir;
    fs::create_directories(dir / "taken");
    // The refusal comes on opening, before any bytes are accepted, and not at the final rename.
    EXPECT_THROW(Destination::beneath(dir.folder(), u"taken"), platform::Error);
}

TEST(Destination, NamesAtTheFileSystemsLimit) {
    ScratchFolder dir;
    // 255 bytes: the partial file's name is shortened to fit, the file keeps its own.
    const std::string longest(255, 'n');
    {
        // With ".part" added the name would take 260 bytes, over the limit of 255. The name
        // refused below also takes 260, as 130 * 2, although it has only 130 characters, so the
        // limit is counted in encoded bytes.
        Destination d = Destination::beneath(dir.folder(), platform::text::fromUtf8(longest));
        d.write(Bytes{1});
        d.commit();
    }
    EXPECT_EQ(testing::readFile(dir / longest), Bytes{1});
    // 130 characters of two bytes each: too long for one name, refused before anything is
    // written rather than when the finished file is renamed.
    EXPECT_THROW(Destination::beneath(dir.folder(), std::u16string(130, u'\u00e9')),
                 platform::Error);
    // One entry in the whole folder shows that the shortened partial file is gone after the commit
    // and that the refused name left none behind.
    EXPECT_EQ(contents(dir.folder()), std::vector<std::string>{longest});
}

}  // namespace
}  // namespace skiffline
