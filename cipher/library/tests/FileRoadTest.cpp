#include <cstdlib>
#include <functional>
#include <numeric>
#include <stdexcept>

#include "cipher/block64/clsBlowfish.h"
#include "cipher/block64/clsTEA.h"
#include "cipher/library/tests/FileRoads.h"
#include "platform/testing/DestinationKinds.h"
#include "platform/testing/RaisesError.h"

namespace ravelin::fileroads {
namespace {

TEST_P(FileRoad, SmallSizesAndPieceBoundariesGiveWhatMemoryGives) {
    const std::size_t b = unit();
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, b - 1, b, b + 1}) {
        if (size > 0 || b > 1) roundTrip(size);
    }
    // Several pieces, neither the file nor its frame a whole number of them.
    roundTrip((5u << 20) / 2 + 13);
}

// What the length of a source tells is refused before the source is read (these files have no
// blocks on the disk, and reading them would take long): a frame too long for its size field,
// a ciphertext too long to hold any frame (after the events of its blocks, as for a buffer), a
// source that is no regular file.
class FileLimits : public platform::testing::ScratchTest {};

TEST_F(FileLimits, SourcesTheFormatCannotHoldAreRefusedAtOnce) {
    const std::filesystem::path big(path("big"));
    write(path("big"), {});
    std::filesystem::resize_file(big, 2147483642);  // beyond every encryption limit
    clsBlowfish blowfish;
    Events events;
    blowfish.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    EXPECT_THAT([&] { blowfish.EncryptFile(path("big"), path("out"), u"k"); },
                platform::testing::RaisesError(platform::errc::kOverflow));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(exists(path("out")));
    EXPECT_FALSE(clsRijndael().EncryptFile(path("big"), path("out"), true, u"k"));
    EXPECT_FALSE(clsDS2().EncryptFile(path("big"), path("out"), true, u"k"));

    std::filesystem::resize_file(big, 5ull << 30);
    EXPECT_THAT(
        [&] { blowfish.DecryptFile(path("big"), path("out"), u"k"); },
        platform::testing::RaisesError(platform::kObjectErrorBase,
                                       u"Incorrect size descriptor in Blowfish decryption"));
    Events every(100);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(events, every) << "the events of every block, no closing 100";
    EXPECT_FALSE(exists(path("out")));

    EXPECT_THAT([&] { blowfish.DecryptFile(u"/dev/zero", path("out"), u"k"); },
                platform::testing::RaisesError(platform::errc::kPathFileAccess));
    EXPECT_FALSE(clsRijndael().DecryptFile(u"/dev/zero", path("out"), true, u"k"));
}

// The file road on what a caller can do to it while it runs, on files of several pieces: replace
// the source itself, rewrite Percent, throw from a handler, name a destination that cannot be
// written.
class FileRoadCallers : public platform::testing::ScratchTest {
protected:
    static constexpr std::size_t kSize = (3u << 20) + 5;
    const ByteArray plain_ = randomBytes(kSize, 7);
    clsBlowfish blowfish_;
    Events events_;
    std::function<void(std::int32_t&)> rewrite_ = [](std::int32_t&) {};

    void SetUp() override {
        blowfish_.setKey(u"callers");
        blowfish_.Progress.connect([this](std::int32_t& p) {
            events_.push_back(p);
            rewrite_(p);
        });
        write(path("plain"), plain_);
    }
    Events memoryEvents(bool encrypt) {
        ByteArray b = plain_;
        blowfish_.EncryptByte(b);
        events_.clear();
        if (encrypt) {
            ByteArray again = plain_;
            blowfish_.EncryptByte(again);
        } else {
            blowfish_.DecryptByte(b);
        }
        return std::exchange(events_, {});
    }
};

TEST_F(FileRoadCallers, TheSourceCanBeTheDestination) {
    blowfish_.EncryptFile(path("plain"), path("plain"));
    EXPECT_EQ(read(path("plain")).size(), (kSize + 12 + 7) / 8 * 8);
    blowfish_.DecryptFile(path("plain"), path("plain"));
    EXPECT_TRUE(read(path("plain")) == plain_);
    EXPECT_EQ(scratch_.entryCount(), 1u);
}

TEST_F(FileRoadCallers, PercentLeftAt100EndsTheEventsAsInMemory) {
    rewrite_ = [](std::int32_t& p) { p = 100; };
    const Events inMemory = memoryEvents(true);
    blowfish_.EncryptFile(path("plain"), path("cipher"));
    EXPECT_EQ(std::exchange(events_, {}), inMemory);
    ASSERT_EQ(inMemory.size(), 100u) << "0 to 99, and no closing 100";
    EXPECT_EQ(inMemory.back(), 99);
    const Events decrypting = memoryEvents(false);
    blowfish_.DecryptFile(path("cipher"), path("back"));
    EXPECT_EQ(events_, decrypting);
    EXPECT_TRUE(read(path("back")) == plain_);
}

TEST_F(FileRoadCallers, AHandlerThatThrowsLeavesTheDestinationAsItWas) {
    blowfish_.EncryptFile(path("plain"), path("cipher"));
    write(path("dest"), {'o', 'l', 'd'});
    rewrite_ = [](std::int32_t& p) {
        if (p == 50) throw std::runtime_error("stop");
    };
    EXPECT_THROW(blowfish_.DecryptFile(path("cipher"), path("dest")), std::runtime_error);
    EXPECT_EQ(events_.back(), 50);
    EXPECT_EQ(read(path("dest")), (ByteArray{'o', 'l', 'd'}));
    EXPECT_THROW(blowfish_.EncryptFile(path("plain"), path("dest")), std::runtime_error);
    EXPECT_EQ(read(path("dest")), (ByteArray{'o', 'l', 'd'}));
    // A class whose file operations answer with a Boolean does not turn the handler's own
    // exception into False.
    clsDS2 ds2;
    ds2.Progress.connect([](std::int16_t&) { throw std::runtime_error("stop"); });
    EXPECT_THROW(ds2.EncryptFile(path("plain"), path("dest"), true, u"k"), std::runtime_error);
    EXPECT_EQ(read(path("dest")), (ByteArray{'o', 'l', 'd'}));
    EXPECT_EQ(scratch_.entryCount(), 3u) << "no temporary left behind";
}

// The whole-buffer road meets an unwritable destination only after the transform: all its
// events come first.
TEST_F(FileRoadCallers, AnUnwritableDestinationFailsAfterTheTransform) {
    const Events inMemory = memoryEvents(true);
    EXPECT_THAT([&] { blowfish_.EncryptFile(path("plain"), path("no-folder/cipher")); },
                platform::testing::RaisesError(platform::errc::kFileNotFound));
    EXPECT_EQ(events_, inMemory);
}

// EncryptFile and DecryptFile replace nothing but nothing or a regular file (a link's target,
// keeping its mode): a raising class raises the path/file-access error for the rest, a Boolean
// one answers False and says why (FileOperationFailure); the special file stays what it was.
TEST(FileRoadDestinations, OnlyAbsentOrRegularDestinationsAreReplaced) {
    const platform::testing::ScratchFolder scratch;
    const std::string plain = "plaintext that must not land in a device's place";
    platform::testing::writeFile(scratch / "plain", ByteArray(plain.begin(), plain.end()));
    clsTEA tea;
    tea.EncryptFile(scratch.path("plain"), scratch.path("tea"), u"k");
    clsDS2 ds2;
    ASSERT_TRUE(ds2.EncryptFile(scratch.path("plain"), scratch.path("ds2"), true, u"k"));
    struct Road {
        std::string name;
        std::function<bool(const std::u16string& dest)> decrypt;  // false: refused
    };
    const Road roads[] = {
        {"clsTEA",
         [&](const std::u16string& dest) {
             const auto error = platform::testing::errorOf(
                 [&] { tea.DecryptFile(scratch.path("tea"), dest, u"k"); });
             if (error) {
                 EXPECT_EQ(error->number(), platform::errc::kPathFileAccess);
             }
             return !error;
         }},
        {"clsDS2",
         [&](const std::u16string& dest) {
             const bool done = ds2.DecryptFile(scratch.path("ds2"), dest, true, u"k");
             const auto& failure = ds2.lastFileFailure();
             EXPECT_EQ(failure.has_value(), !done);
             if (failure) {
                 EXPECT_EQ(failure->number(), platform::errc::kPathFileAccess);
             }
             return done;
         }},
    };
    for (const Road& road : roads) {
        const std::filesystem::path folder = scratch / road.name;
        std::filesystem::create_directory(folder);
        for (const auto& kind : platform::testing::destinationKinds(folder)) {
            SCOPED_TRACE(road.name + " into " + kind.name);
            const auto before =
                static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                       std::filesystem::directory_iterator()));
            const bool done = road.decrypt(kind.dest.u16string());
            platform::testing::expectOutcome(kind, done, plain, before);
        }
    }
}

// A large DecryptByte is spread over threads, a small one and RAVELIN_THREADS=1 are not: the
// bytes and the events are the same either way, also for a frame that fails its size check.
TEST(DecryptByteThreads, OneThreadAndSeveralGiveTheSameBytesAndEvents) {
    clsBlowfish blowfish;
    Events events;
    blowfish.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    const ByteArray plain = randomBytes((6u << 20) + 3, 11);
    ByteArray frame = plain;
    blowfish.EncryptByte(frame, u"threads");
    ByteArray damaged = frame;
    // Chaining carries this flip into the size descriptor's top byte: no frame of this length.
    damaged[3] ^= 0x40;
    const char* saved = std::getenv("RAVELIN_THREADS");
    const std::string previous = saved ? saved : "";
    std::vector<std::pair<ByteArray, Events>> results;
    for (const char* threads : {"1", "4"}) {
        ::setenv("RAVELIN_THREADS", threads, 1);
        ByteArray b = frame;
        events.clear();
        blowfish.DecryptByte(b);
        results.emplace_back(std::move(b), std::exchange(events, {}));
        b = damaged;
        EXPECT_THAT(
            [&] { blowfish.DecryptByte(b); },
            platform::testing::RaisesError(platform::kObjectErrorBase,
                                           u"Incorrect size descriptor in Blowfish decryption"));
        results.emplace_back(std::move(b), std::exchange(events, {}));
    }
    saved ? ::setenv("RAVELIN_THREADS", previous.c_str(), 1) : ::unsetenv("RAVELIN_THREADS");
    EXPECT_TRUE(results[0].first == plain);
    EXPECT_TRUE(results[0] == results[2]);
    EXPECT_TRUE(results[1] == results[3]);
    EXPECT_EQ(results[0].second.size(), 101u);
}

// The road tests cover a class through its row: a class whose type information has file
// operations and whose row says otherwise (or that has no row) would go untested.
TEST(FileRoadCoverage, EveryClassWithFileOperationsHasARoad) {
    for (const auto& entry : classTable()) {
        SCOPED_TRACE(entry.progId);
        const auto* facts = testing::factsOf(entry.progId);
        ASSERT_NE(facts, nullptr) << "no row in the facts table";
        std::unique_ptr<platform::Dispatch> object(entry.create());
        const bool hasFileOperations =
            object->classInfo().findByName("EncryptFile", platform::MemberKind::Method) != nullptr;
        EXPECT_EQ(facts->hasFileOperations(), hasFileOperations);
        if (hasFileOperations) {
            EXPECT_NE(makeRoad(*facts), nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, FileRoad, ::testing::ValuesIn(classesWithFileRoads()), roadName);

}  // namespace
}  // namespace ravelin::fileroads
