#include <gtest/gtest.h>

#include "demo/DemoSettings.h"
#include "demo/tests/DemoTestSupport.h"
#include "platform/component/AppInfo.h"
#include "platform/component/ErrorReporter.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/RecordingErrorReport.h"

namespace demo {
namespace {

using platform::testing::RecordingErrorReport;

using testing::kId;

// Every switch on and all three texts filled. The custom text holds quotes, a line break and a
// backslash, so that any change made to them on the way would show.
DemoSettings everything() {
    DemoSettings s;
    s.callStack = s.driveInfo = s.environmentInfo = s.lineNumber = s.logFileMenu = true;
    s.memInfo = s.optionsMenu = s.procListInfo = s.screenshotPrint = s.screenshotSave = true;
    s.silentMode = s.sysInfo = true;
    s.customInfo = QStringLiteral("Say \"hi\"\r\nto \\all");
    s.logPath = QStringLiteral("/var/log/brevant/");
    s.logSizeMax = QStringLiteral("1048576");
    return s;
}

// The lines every setup text begins and ends with.
const QString kHeader = QStringLiteral(
    "Private Sub SetupErrorHandling()\r\n"
    "\r\n"
    "\tOn Error GoTo Err_Handler\r\n"
    "\r\n"
    "\tSet AppObject = App\r\n"
    "\tSet ErrObject = Err\r\n");
// Seven line ends here and six in the header make the thirteen that the first test counts.
const QString kFooter = QStringLiteral(
    "\r\n"
    "\tExit Sub\r\n"
    "\r\n"
    "Err_Handler:\r\n"
    "\tCall AddToCallStack(Me.Name, \"SetupErrorHandling\")\r\n"
    "\tErr.Raise Err.Number\r\n"
    "End Sub\r\n");

TEST(SetupText, NothingChosenGivesTheThirteenFixedLines) {
    const QString expected = kHeader + kFooter;
    const QString text = SetupText({});
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 13);
}

TEST(SetupText, EveryOptionInItsPlaceWithTextsAsTyped) {
    // The names run in alphabetical order here, which is not the order ApplySettings writes them
    // in. The log size stands as a bare number, the other two texts in quotes.
    const QString expected = kHeader +
                             QStringLiteral(
                                 "\tCallStack = True\r\n"
                                 "\tCustomInfo = \"Say \"hi\"\r\nto \\all\"\r\n"
                                 "\tDriveInfo = True\r\n"
                                 "\tEnvironmentInfo = True\r\n"
                                 "\tLineNumber = True\r\n"
                                 "\tLogFileMenu = True\r\n"
                                 "\tLogPath = \"/var/log/brevant/\"\r\n"
                                 "\tLogSizeMax = 1048576\r\n"
                                 "\tMemInfo = True\r\n"
                                 "\tOptionsMenu = True\r\n"
                                 "\tProcListInfo = True\r\n"
                                 "\tScreenshotPrint = True\r\n"
                                 "\tScreenshotSave = True\r\n"
                                 "\tSilentMode = True\r\n"
                                 "\tSysInfo = True\r\n") +
                             kFooter;
    EXPECT_EQ(SetupText(everything()), expected);
}

TEST(SetupText, UncheckedOptionsGiveNoLineAtAll) {
    DemoSettings s;
    s.memInfo = true;
    // A text counts as given when it is not empty, whatever its value, so "0" still gets its line.
    // The contains() check below also shows that options left out leave no blank line between
    // their neighbours.
    s.logSizeMax = QStringLiteral("0");
    const QString text = SetupText(s);
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n\tLogSizeMax = 0\r\n\tMemInfo = True\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("False")));
    EXPECT_FALSE(text.contains(QStringLiteral("LogPath")));
}

// Members are built in the order they are declared, so the double is registered before the
// reporter is made. TearDown takes it out again, or a later test would still find it under the
// same identifier.
class Apply : public ::testing::Test {
protected:
    void TearDown() override { platform::unregisterInProcess(kId); }
    std::shared_ptr<RecordingErrorReport::Journal> journal = RecordingErrorReport::install(kId);
    platform::ErrorReporter reporter{kId};
};

TEST_F(Apply, WritesEverySettingInOrderAfterTheTwoObjects) {
    ApplySettings(reporter, everything());
    // Seventeen writes: two objects, twelve switches and three texts. The log size comes before
    // the log path, and SysInfo before the two screenshot switches.
    const std::vector<std::string> order = {
        "AppObject",       "ErrObject",   "CallStack",    "CustomInfo", "DriveInfo",
        "EnvironmentInfo", "LineNumber",  "LogFileMenu",  "LogSizeMax", "LogPath",
        "MemInfo",         "OptionsMenu", "ProcListInfo", "SysInfo",    "ScreenshotPrint",
        "ScreenshotSave",  "SilentMode"};
    EXPECT_EQ(journal->writes, order);
    // The size is a text in the settings but reaches the component as a 32-bit number.
    EXPECT_EQ(journal->properties["LogSizeMax"], platform::Variant(std::int32_t{1048576}));
    EXPECT_EQ(journal->properties["LogPath"].toText(), u"/var/log/brevant/");
    EXPECT_EQ(journal->properties["CustomInfo"].toText(), u"Say \"hi\"\r\nto \\all");
    EXPECT_EQ(journal->properties["SilentMode"], platform::Variant(true));
    EXPECT_EQ(journal->properties["AppObject"].toObject(), reporter.appInfoObject());
    EXPECT_EQ(journal->properties["ErrObject"].toObject(), reporter.errorRecordObject());
}

TEST_F(Apply, EmptyTextsLeaveTheComponentsValuesAndSwitchesAreAlwaysWritten) {
    ApplySettings(reporter, everything());
    // Only the list of writes is emptied; the property values of the first call stay, so the
    // checks below can tell a value left alone from one overwritten.
    journal->writes.clear();
    ApplySettings(reporter, {});
    // The seventeen writes less the three texts, now empty.
    EXPECT_EQ(journal->writes.size(), 14u);
    for (const char* kept : {"CustomInfo", "LogSizeMax", "LogPath"}) {
        EXPECT_EQ(std::count(journal->writes.begin(), journal->writes.end(), kept), 0) << kept;
    }
    EXPECT_EQ(journal->properties["LogPath"].toText(), u"/var/log/brevant/");
    EXPECT_EQ(journal->properties["CallStack"], platform::Variant(false));
}

TEST_F(Apply, ASizeTooBigForThirtyTwoBitsStopsTheSequenceThere) {
    DemoSettings s = everything();
    s.logSizeMax = QStringLiteral("2147483648");
    EXPECT_THAT([&] { ApplySettings(reporter, s); },
                platform::testing::RaisesError(6, u"Overflow"));
    EXPECT_EQ(journal->writes.size(), 8u);
    EXPECT_EQ(journal->writes.back(), "LogFileMenu");
}

TEST(ApplySettings, NoComponentFailsWithErrorFourTwoNine) {
    platform::ErrorReporter nobody("Nobody.ErrorReport");
    const auto error = platform::testing::errorOf([&] { ApplySettings(nobody, {}); });
    ASSERT_TRUE(error) << "no failure";
    EXPECT_EQ(error->number(), 429);
    EXPECT_FALSE(error->description().empty());
}

TEST(ToLong, ConvertsNumberTexts) {
    EXPECT_EQ(toLong(QStringLiteral("1048576")), 1048576);
    EXPECT_EQ(toLong(QStringLiteral("007")), 7);
    EXPECT_EQ(toLong(QStringLiteral("2147483647")), 2147483647);
    const struct {
        const char* text;
        std::int32_t number;
    } failures[] = {{"2147483648", 6}, {"99999999999999999999999", 6}, {"12a", 13}, {"", 13}};
    for (const auto& f : failures) {
        EXPECT_EQ(platform::testing::errorNumberOf([&] { toLong(QString::fromLatin1(f.text)); }),
                  f.number)
            << f.text;
    }
}

}  // namespace
}  // namespace demo
