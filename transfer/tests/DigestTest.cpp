#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "platform/component/Error.h"
#include "platform/testing/ScratchFolder.h"
#include "transfer/Destination.h"
#include "transfer/Digest.h"
#include "transfer/tests/TestSupport.h"

namespace skiffline {
namespace {

using testing::Bytes;
using testing::ScratchFolder;

// Qt's own SHA-256, a reference apart from ours.
using testing::sha256Hex;

// A file written in pieces of random length, each declared final as it lands: the digest is the
// file's, on the owner's thread (small files) and on the digest's own (from 1 MiB), whether the
// owner runs ahead in small steps or in large ones.
TEST(FileDigest, IsTheDigestOfWhatTheFileHolds) {
    const ScratchFolder folder;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4097},
                                   std::size_t{(1 << 20) - 1}, std::size_t{(5 << 20) + 12345}}) {
        for (const std::size_t step : {std::size_t{1000}, std::size_t{3 << 20}}) {
            SCOPED_TRACE(std::to_string(size) + " bytes in steps of up to " + std::to_string(step));
            const Bytes content = testing::randomBytes(size, static_cast<std::uint32_t>(size));
            const auto path = folder.folder() / "f";
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            FileDigest digest(fd, size, u"f");
            std::mt19937 random(7);
            for (std::size_t at = 0; at < size;) {
                const std::size_t n = std::min(size - at, 1 + random() % step);
                ASSERT_EQ(::pwrite(fd, content.data() + at, n, static_cast<off_t>(at)),
                          static_cast<ssize_t>(n));
                at += n;
                digest.extend(at);
            }
            EXPECT_EQ(hexOf(digest.finish()), sha256Hex(content));
            ::close(fd);
        }
    }
}

// A file that holds fewer bytes than were declared final cannot have their digest; an owner that
// declared far more than the hashing may lag behind is let go when the reading fails.
TEST(FileDigest, AFileThatRanShortFails) {
    const ScratchFolder folder;
    for (const std::uint64_t expected :
         {std::uint64_t{100}, std::uint64_t{2} << 20, std::uint64_t{100} << 20}) {
        const auto path = folder.folder() / "short";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "abc", 3), 3);
        FileDigest digest(fd, expected, u"short");
        digest.extend(expected);
        EXPECT_THROW(digest.finish(), platform::Error) << expected;
        // Nor can a prefix that runs past the file's end: its digest fails once the reading
        // does, and is never given.
        FileDigest prefix(fd, expected, u"short", FileDigest::Owner::MustNotWait);
        prefix.extendAhead(expected);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool failed = false;
        while (!failed && std::chrono::steady_clock::now() < giveUp) {
            try {
                ASSERT_FALSE(prefix.digestSoFar()) << expected;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } catch (const platform::Error&) {
                failed = true;
            }
        }
        EXPECT_TRUE(failed) << expected;
        ::close(fd);
    }
}

// An owner that runs further ahead than the hashing may lag waits for it, and the digest is
// still the file's. The file is sparse, so that its 100 MiB cost no disk.
TEST(FileDigest, AnOwnerFarAheadWaitsForTheHashing) {
    const ScratchFolder folder;
    const auto path = folder.folder() / "sparse";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    constexpr std::size_t kSize = std::size_t{100} << 20;
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    FileDigest digest(fd, kSize, u"sparse");
    digest.extend(kSize);
    QCryptographicHash reference(QCryptographicHash::Sha256);
    const QByteArray zeros(1 << 20, '\0');
    for (std::size_t i = 0; i < kSize / zeros.size(); ++i) reference.addData(zeros);
    EXPECT_EQ(hexOf(digest.finish()), reference.result().toHex().toStdString());
    ::close(fd);
}

// A digest dropped before its end stops its threads, wherever they are: waiting for the owner,
// with blocks read and not hashed, or never having started.
TEST(FileDigest, ADigestDroppedHalfWayStops) {
    const ScratchFolder folder;
    const Bytes content = testing::randomBytes(3 << 20, 11);
    const auto path = folder.folder() / "dropped";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    for (const std::size_t declared :
         {std::size_t{0}, std::size_t{1}, std::size_t{(1 << 20) + 1}, content.size()}) {
        SCOPED_TRACE(declared);
        FileDigest digest(fd, 5 << 20, u"dropped");
        digest.extend(declared);
    }
    ::close(fd);
}

// A prefix's digest is taken on the way to the whole file's, and the owner does not wait for
// it: once it is known, the whole file's goes on from it without reading those bytes again (what
// is written there afterwards changes nothing), on the owner's thread and on the digest's own,
// for a prefix short of the reader's piece too.
TEST(FileDigest, APrefixIsHashedOnceOnTheWayToTheWholeFile) {
    using Owner = FileDigest::Owner;
    struct Case {
        std::size_t size, prefix;
        Owner owner;
    };
    const Case cases[] = {
        {5000, 1234, Owner::MayHash},
        {5000, 5000, Owner::MustNotWait},
        {(3 << 20) + 17, 1000, Owner::MustNotWait},
        {(3 << 20) + 17, (2 << 20) + 5, Owner::MustNotWait},
        {3 << 20, 3 << 20, Owner::MayHash},
    };
    const ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.prefix) + " of " + std::to_string(c.size) + " bytes");
        const Bytes content = testing::randomBytes(c.size, static_cast<std::uint32_t>(c.prefix));
        const auto path = folder.folder() / "f";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.data(), c.size), static_cast<ssize_t>(c.size));
        FileDigest digest(fd, c.size, u"f", c.owner);
        digest.extendAhead(c.prefix);
        std::optional<Sha256Digest> prefix;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(prefix = digest.digestSoFar()) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(prefix);
        EXPECT_EQ(hexOf(*prefix),
                  sha256Hex(Bytes(content.begin(), content.begin() + c.prefix)));
        EXPECT_EQ(digest.hashed(), c.prefix);
        const Bytes other(c.prefix, 0x5a);
        ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(c.prefix));
        digest.extend(c.prefix / 2);  // behind what was declared: nothing changes
        digest.extend(c.size);
        EXPECT_EQ(hexOf(digest.finish()), sha256Hex(content));
        ::close(fd);
    }
}

TEST(FileDigest, HexadecimalBothWays) {
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const auto digest = digestOfHex(abc);
    ASSERT_TRUE(digest);
    EXPECT_EQ(hexOf(*digest), abc);
    EXPECT_EQ(digestOfHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"),
              digest);
    for (const std::string& wrong :
         {std::string(), abc.substr(2), abc + "00", "g" + abc.substr(1)}) {
        EXPECT_FALSE(digestOfHex(wrong)) << wrong;
    }
}

// The partial file's digest is of its own bytes, also when the digest starts after the first
// writes (a sender's field that came late) or not at all before the end.
TEST(FileDigest, ADestinationDigestsItsPartialFile) {
    const ScratchFolder folder;
    const Bytes content = testing::randomBytes(3 << 20, 5);
    const std::span<const std::uint8_t> all(content);
    for (const std::size_t startAt : {std::size_t{0}, std::size_t{1} << 20, content.size()}) {
        SCOPED_TRACE(startAt);
        Destination d = Destination::beneath(folder.folder(),
                                             u"copy" + std::u16string(1, u'a' + (startAt % 7)));
        for (std::size_t at = 0; at < content.size(); at += 32763) {
            if (at == startAt) d.startDigest(content.size());
            d.write(all.subspan(at, std::min<std::size_t>(32763, content.size() - at)));
        }
        EXPECT_EQ(hexOf(d.finishDigest()), sha256Hex(content));
        d.discard();
    }
}

}  // namespace
}  // namespace skiffline
