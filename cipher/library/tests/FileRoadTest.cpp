#include <numeric>

#include "cipher/library/tests/FileRoads.h"
#include "platform/testing/RaisesError.h"

namespace ravelin::fileroads {
namespace {

TEST_P(FileRoad, SmallSizesAndPieceBoundariesGiveWhatMemoryGives) {
    const std::size_t b = GetParam().block;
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

INSTANTIATE_TEST_SUITE_P(Classes, FileRoad, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ravelin::fileroads
