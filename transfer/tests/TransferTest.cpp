#include <gtest/gtest.h>

#include "platform/testing/RaisesError.h"

#include <QLocale>

#include "transfer/ProgressFigures.h"
#include "transfer/SockErrorText.h"
#include "transfer/Transfer.h"
#include "transfer/tests/TestSupport.h"

namespace skiffline {
namespace {

struct WordCase {
    std::u16string text;
    std::int32_t n;
    std::u16string expected;
};

// Fields count from 1 and empty ones are skipped, so in the fifth case y is the second field
// although four separators precede it. An index below 1 or past the last field gives an empty
// text.
TEST(Word, TakesTheNthNonEmptyField) {
    const WordCase cases[] = {
        {u"010§a.txt§1500§", 1, u"010"},
        {u"010§a.txt§1500§", 2, u"a.txt"},
        {u"010§a.txt§1500§", 3, u"1500"},
        {u"010§a.txt§1500§", 4, u""},
        {u"§§x§§y", 2, u"y"},
        {u"abc", 1, u"abc"},
        {u"abc", 2, u""},
        {u"§abc", 1, u"abc"},
        {u"a§§b", 2, u"b"},
        {u"", 1, u""},
        {u"", 3, u""},
        {u"a§b", 0, u""},
        {u"a§b", -1, u""},
        {u"§§§", 1, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Word(c.text, c.n, u"§"), c.expected)
            << "n=" << c.n << " of a text of " << c.text.size() << " characters";
    }
}

TEST(FormatBytes, ThresholdsArePowersOfTwoAndHalvesRoundAway) {
    QLocale::setDefault(QLocale::c());
    // The unit is chosen before rounding: 1048575 is still below 1048576, so it shows as 1024.0
    // kb. Megabytes are the largest unit, and negative counts stay in bytes. The last two rows
    // straddle a half: 5242 / 1048576 is just under 0.005 and 5243 / 1048576 just over.
    const std::pair<std::int64_t, std::u16string> cases[] = {
        {0, u"0 b"},
        {512, u"512 b"},
        {1023, u"1023 b"},
        {-5, u"-5 b"},
        {INT64_MIN, u"-9223372036854775808 b"},
        {1024, u"1.0 kb"},
        {1536, u"1.5 kb"},
        {1280, u"1.3 kb"},  // 1.25 shown with one digit
        {1048575, u"1024.0 kb"},
        {1048576, u"1.00 mb"},
        {1572864, u"1.50 mb"},
        {1073741824, u"1024.00 mb"},
        {2147483648LL, u"2048.00 mb"},
        {5368709120LL + 5242, u"5120.00 mb"},
        {5368709120LL + 5243, u"5120.01 mb"},
    };
    for (const auto& [n, expected] : cases) EXPECT_EQ(FormatBytes(n), expected) << n;
}

TEST(FormatBytes, UsesTheLocalesDecimalMark) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatBytes(1536), u"1,5 kb");
    EXPECT_EQ(FormatBytes(1572864), u"1,50 mb");
    // Puts the C locale back, since the German one would otherwise stay in force for later tests.
    QLocale::setDefault(QLocale::c());
}

TEST(Progress, PercentRoundsHalvesToEvenAndTextsJoinBothCounts) {
    EXPECT_EQ(percentOf(1024, 2048), 50);
    EXPECT_EQ(percentOf(1024, 1500), 68);
    // Unlike FormatBytes, which shows 1.25 as 1.3, a half here goes to the even neighbour: 12.5
    // falls to 12 while 37.5 rises to 38.
    EXPECT_EQ(percentOf(1, 8), 12);  // 12.5
    EXPECT_EQ(percentOf(3, 8), 38);  // 37.5
    EXPECT_EQ(percentOf(1500, 1500), 100);
    EXPECT_EQ(percentOf(3221225472ULL, 4294967296ULL), 75);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(progressText(1024, 2048), u"1.0 kb / 2.0 kb");
    EXPECT_EQ(errorStats(10061, u"Connection refused"), u"10061 : Connection refused");
    EXPECT_EQ(errorStats(-2147221504, u"x"), u"-2147221504 : x");
    // BPS stays 32-bit: a count beyond it shows as the largest one.
    std::uint64_t counter = 5000000000ULL;
    // Taking the count also resets the counter, even when the returned value was capped at 2^31 -
    // 1.
    EXPECT_EQ(takeCount(counter), 2147483647);
    EXPECT_EQ(counter, 0u);
}

// The mark is taken from the locale once and kept: a default locale set between two texts, and
// set back, shows in the next one.
TEST(Progress, TextsFollowTheDefaultLocaleAsItChanges) {
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(progressText(1536, 1572864), u"1.5 kb / 1.50 mb");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(progressText(1536, 1572864), u"1,5 kb / 1,50 mb");
    EXPECT_EQ(progressText(512, 1025), u"512 b / 1,0 kb");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(progressText(1536, 1572864), u"1.5 kb / 1.50 mb");
    EXPECT_EQ(FormatBytes(1048576 + 10485), u"1.01 mb");
}

TEST(FileQueries, ValidFileIsAFileAndSizeFailsForMissingFiles) {
    testing::ScratchFolder dir;
    testing::writeFile(dir / "f", testing::Bytes(3000, 1));
    EXPECT_TRUE(isValidFile(testing::u16(dir / "f")));
    EXPECT_FALSE(isValidFile(testing::u16(dir.folder())));
    EXPECT_FALSE(isValidFile(testing::u16(dir / "missing")));
    EXPECT_FALSE(isValidFile(u""));
    EXPECT_EQ(GetFileSize(testing::u16(dir / "f")), 3000);
    EXPECT_THAT([&] { GetFileSize(testing::u16(dir / "missing")); },
                platform::testing::RaisesError(53, u"File not found"))
        << "a missing file has no size";
}

TEST(SetupErrorReporting, WritesTheSixSettingsInOrder) {
    // Fetched before SetupErrorReporting runs, because the first access installs the recorder that
    // notes the writes.
    auto& journal = testing::journal();
    journal.writes.clear();
    SetupErrorReporting();
    EXPECT_EQ(journal.writes, (std::vector<std::string>{"AppObject", "ErrObject", "CallStack",
                                                        "MemInfo", "OptionsMenu", "SysInfo"}));
    const auto app = journal.properties["AppObject"].toObject();
    // Stops the test if no object was stored, since the next lines call into it.
    ASSERT_TRUE(app);
    EXPECT_EQ(app->invoke("Name", platform::MemberKind::PropertyGet, {}).toText(), u"Skiffline");
    EXPECT_FALSE(app->invoke("Path", platform::MemberKind::PropertyGet, {}).toText().empty());
    EXPECT_TRUE(journal.properties["SysInfo"].toBool());
}

}  // namespace
}  // namespace skiffline
