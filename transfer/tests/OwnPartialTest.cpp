// Which partial file a destination goes on with: only one its receiver made for that name, and
// nothing else that may stand at a partial file's name, which is left as it was.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <QCryptographicHash>
#include <filesystem>

#include "platform/testing/DestinationKinds.h"
#include "transfer/Destination.h"
#include "transfer/tests/TestSupport.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ScratchFolder;

const Bytes kHeld{'h', 'e', 'l', 'd'};

// A partial file as a broken transfer of name leaves it in folder.
void leaveOwnPartial(const fs::path& folder, std::u16string_view name, const Bytes& bytes = kHeld) {
    Destination d = Destination::beneath(folder, name);
    d.write(bytes);
    d.abandon();
}

Destination resuming(const fs::path& folder, std::u16string_view name) {
    return Destination::beneath(folder, name, Destination::Walk::Kernel,
                                Destination::Replacing::Allowed, Destination::Partials::ResumeOwn);
}

bool xattrsWork(const fs::path& folder) {
    const fs::path probe = folder / "probe";
    testing::writeFile(probe, Bytes{1});
    const bool works = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return works;
}

// Whatever stands at a.bin.part that is not the receiver's own partial file of a.bin is not
// held, and stays as it was through a whole transfer; the receiver's own is held.
TEST(OwnPartial, OnlyAPartialFileOfItsOwnIsHeld) {
    ScratchFolder dir;
    if (!xattrsWork(dir.folder())) GTEST_SKIP() << "no extended attributes here";
    const fs::path part = dir.folder() / "a.bin.part";
    struct Case {
        const char* name;
        std::function<void()> make;
        bool held;
    };
    const Case cases[] = {
        {"its own partial file", [&] { leaveOwnPartial(dir.folder(), u"a.bin"); }, true},
        {"a user's file", [&] { testing::writeFile(part, kHeld); }, false},
        {"a hard link to its own partial file",
         [&] {
             leaveOwnPartial(dir.folder(), u"other.bin");
             fs::create_hard_link(dir.folder() / "other.bin.part", part);
         },
         false},
        {"a link to its own partial file",
         [&] {
             leaveOwnPartial(dir.folder(), u"a.bin");
             fs::rename(part, dir.folder() / "kept");
             fs::create_symlink(dir.folder() / "kept", part);
         },
         false},
        {"a copy of its own, the mark too",
         [&] {
             leaveOwnPartial(dir.folder(), u"a.bin");
             char mark[256];
             const ssize_t n =
                 ::getxattr(part.c_str(), "user.skiffline.partial", mark, sizeof mark);
             ASSERT_GT(n, 0);
             fs::rename(part, dir.folder() / "original");
             testing::writeFile(part, kHeld);
             ASSERT_EQ(::setxattr(part.c_str(), "user.skiffline.partial", mark,
                                  static_cast<std::size_t>(n), 0),
                       0);
         },
         false},
        {"its own partial file of another name",
         [&] {
             leaveOwnPartial(dir.folder(), u"b.bin");
             fs::rename(dir.folder() / "b.bin.part", part);
         },
         false},
        {"a finished file renamed like a partial file",
         [&] {
             Destination d = Destination::beneath(dir.folder(), u"a.bin");
             d.write(kHeld);
             d.commit();
             fs::rename(dir.folder() / "a.bin", part);
         },
         false},
        {"a FIFO", [&] { ::mkfifo(part.c_str(), 0600); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.folder());
        fs::create_directories(dir.folder());
        c.make();
        const auto before = fs::symlink_status(part).type();
        {
            Destination d = resuming(dir.folder(), u"a.bin");
            EXPECT_EQ(d.heldLength(), c.held ? std::optional<std::uint64_t>(4) : std::nullopt);
            if (d.heldLength()) d.startOver();
            d.write(Bytes{'n', 'e', 'w'});
            d.commit();
        }
        EXPECT_EQ(testing::readFile(dir.folder() / "a.bin"), (Bytes{'n', 'e', 'w'}));
        // Its own partial file is replaced by the finished file; anything else stays.
        EXPECT_EQ(fs::exists(fs::symlink_status(part)), !c.held);
        if (!c.held) {
            EXPECT_EQ(fs::symlink_status(part).type(), before);
            if (before == fs::file_type::regular) EXPECT_EQ(testing::readFile(part), kHeld);
        }
    }
}

// The held partial file is offered by the digest of what it holds, gone on with from its end,
// and committed without its mark; another transfer's partial file under way is not held.
TEST(OwnPartial, TheHeldFileGoesOnFromItsEnd) {
    ScratchFolder dir;
    if (!xattrsWork(dir.folder())) GTEST_SKIP() << "no extended attributes here";
    leaveOwnPartial(dir.folder(), u"a.bin");
    {
        // The newer a.bin.1.part is locked by its transfer: the older one is held.
        Destination underWay = Destination::beneath(dir.folder(), u"a.bin");
        underWay.write(Bytes{'u', 'n'});
        const Destination second = resuming(dir.folder(), u"a.bin");
        EXPECT_EQ(second.heldLength(), std::optional<std::uint64_t>(4));
        EXPECT_TRUE(second.partDisplayPath().ends_with(u"a.bin.part"));
        underWay.discard();
    }
    Destination d = resuming(dir.folder(), u"a.bin");
    ASSERT_EQ(d.heldLength(), std::optional<std::uint64_t>(4));
    const QByteArray expected = QCryptographicHash::hash("held", QCryptographicHash::Sha256);
    d.startHeldDigest(0);
    const Sha256Digest digest = d.heldDigest().value();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(digest.data()), 32), expected);
    d.resumeHeld();
    d.write(Bytes{'!', '!'});
    d.startDigest(6);
    const Sha256Digest whole = d.finishDigest();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(whole.data()), 32),
              QCryptographicHash::hash("held!!", QCryptographicHash::Sha256));
    d.commit();
    EXPECT_EQ(testing::readFile(dir.folder() / "a.bin"), (Bytes{'h', 'e', 'l', 'd', '!', '!'}));
    char mark[256];
    EXPECT_LT(
        ::getxattr((dir.folder() / "a.bin").c_str(), "user.skiffline.partial", mark, sizeof mark),
        0)
        << "the finished file carries no mark";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.folder()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace skiffline
