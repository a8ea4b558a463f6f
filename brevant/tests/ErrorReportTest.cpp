#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "brevant/ErrorReportId.h"
#include "brevant/LogFolder.h"
#include "brevant/tests/TextFiles.h"
#include "platform/component/ErrorReporter.h"
#include "platform/component/Registry.h"
#include "platform/testing/ScratchFolder.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Served through the library file itself, as a caller that never links it gets it.
        platform::addFallbackRegistration({std::string(kErrorReportProgId),
                                           std::string(kErrorReportClsid), BREVANT_LIBRARY_PATH,
                                           ""});
        reporter_.appInfo().setName(u"demo");
        reporter_.appInfo().setTitle(u"Demo Program");
        reporter_.appInfo().setVersion(u"6.2.0");
        reporter_.put("AppObject",
                      platform::Variant(platform::ObjectRef(reporter_.appInfoObject())));
        reporter_.put("ErrObject",
                      platform::Variant(platform::ObjectRef(reporter_.errorRecordObject())));
        reporter_.put("LogPath", platform::Variant(folder_.folder().u16string()));
        reporter_.put("SilentMode", true);
        reporter_.put("CallStack", true);
    }
    std::string log() const { return testing::readText(logFile()); }
    fs::path logFile() const { return folder_ / kLogFileName; }

    platform::testing::ScratchFolder folder_;
    platform::ErrorReporter reporter_{std::string(kErrorReportProgId)};
};

TEST_F(ErrorReportTest, ReportHoldsFailureLocationsAndApplicationThenForgetsLocations) {
    ASSERT_TRUE(reporter_.available());
    reporter_.addToCallStack(u"Transfer", u"GetFileSize");
    reporter_.addToCallStack(u"FileOUT", u"SendFileStats");
    reporter_.addToCallStack(u"FileOUT", u"Socket_DataArrival");
    reporter_.reportError(platform::Error(53, u"File not found", u"Transfer"));
    const std::string first = log();
    EXPECT_NE(first.find("Demo Program 6.2.0"), std::string::npos);
    EXPECT_NE(first.find("Error:        53\n"), std::string::npos);
    EXPECT_NE(first.find("Description:  File not found\n"), std::string::npos);
    EXPECT_NE(first.find("Source:       Transfer\n"), std::string::npos);
    EXPECT_NE(
        first.find(
            "  Transfer.GetFileSize\n  FileOUT.SendFileStats\n  FileOUT.Socket_DataArrival\n"),
        std::string::npos);

    reporter_.reportError(platform::Error(5, u"Invalid procedure call or argument"));
    const std::string both = log();
    const std::string second = both.substr(first.size());
    EXPECT_EQ(second.find("GetFileSize"), std::string::npos) << "locations are cleared by a report";
    EXPECT_NE(second.find("Error:        5\n"), std::string::npos);
}

// Every variable is listed by name; only the harmless ones show their values, with the
// credentials they carry masked.
TEST_F(ErrorReportTest, SectionsFollowTheirSwitchesAndSecretsAreMasked) {
    ::setenv("BREVANT_TEST_API_KEY", "hunter2-value", 1);
    ::setenv("MYSQL_PWD", "hunter3-value", 1);
    ::setenv("DATABASE_URL", "postgres://app:hunter4-value@db/x", 1);
    ::setenv("LC_BREVANT_TEST", "hunter5-value", 1);
    ::setenv("MANPATH", "https://ann:hunter6-value@host/x", 1);
    ::setenv("EDITOR", "vim ghp_hunter7value", 1);
    ::setenv("COLUMNS", "123", 1);
    reporter_.put("EnvironmentInfo", true);
    reporter_.put("LineNumber", true);
    reporter_.put("CustomInfo", platform::Variant(u"build 42"));
    reporter_.reportError(platform::Error(13, u"Type mismatch"));
    const std::string text = log();
    EXPECT_NE(text.find("\n  BREVANT_TEST_API_KEY=********\n"), std::string::npos);
    EXPECT_NE(text.find("\n  MYSQL_PWD=********\n"), std::string::npos);
    EXPECT_NE(text.find("\n  DATABASE_URL=********\n"), std::string::npos);
    EXPECT_NE(text.find("\n  LC_BREVANT_TEST=********\n"), std::string::npos);
    EXPECT_NE(text.find("\n  MANPATH=https://ann:********@host/x\n"), std::string::npos);
    EXPECT_NE(text.find("\n  EDITOR=vim ********\n"), std::string::npos);
    EXPECT_NE(text.find("\n  COLUMNS=123\n"), std::string::npos);
    EXPECT_EQ(text.find("hunter"), std::string::npos);
    EXPECT_NE(text.find("[Line numbers]"), std::string::npos);
    EXPECT_NE(text.find("build 42"), std::string::npos);
    EXPECT_EQ(text.find("[System]"), std::string::npos);
    EXPECT_EQ(text.find("[Processes]"), std::string::npos);

    reporter_.put("SysInfo", true);
    reporter_.put("MemInfo", true);
    reporter_.put("DriveInfo", true);
    reporter_.put("ProcListInfo", true);
    reporter_.reportError(platform::Error(7, u"Out of memory"));
    const std::string more = log();
    for (const char* heading : {"[System]", "[Memory]", "[Drives]", "[Processes]"}) {
        EXPECT_NE(more.find(heading), std::string::npos) << heading;
    }
    EXPECT_NE(more.find("Kernel:"), std::string::npos);
    EXPECT_NE(more.find("MemTotal:"), std::string::npos);
}

TEST_F(ErrorReportTest, LogIsTrimmedFromItsOldestReports) {
    constexpr int kMax = 2000;
    reporter_.put("LogSizeMax", kMax);
    for (int i = 0; i < 20; ++i) {
        reporter_.addToCallStack(u"Module", u"Procedure" + platform::Variant(i).toText());
        reporter_.reportError(platform::Error(1000 + i, u"Numbered failure"));
        ASSERT_LT(fs::file_size(logFile()), std::uintmax_t(kMax));
    }
    const std::string text = log();
    EXPECT_EQ(text.rfind("=== Error report ===", 0), 0u) << "the log starts at a whole report";
    EXPECT_NE(text.find("Error:        1019"), std::string::npos) << "the newest report is kept";
    EXPECT_EQ(text.find("Error:        1000\n"), std::string::npos) << "the oldest is gone";
}

TEST_F(ErrorReportTest, WithoutAGuiTheReportGoesToStandardError) {
    reporter_.put("SilentMode", false);
    reporter_.put("LogPath", platform::Variant(u""));
    ::testing::internal::CaptureStderr();
    reporter_.reportError(
        platform::Error(98,
                        u"A property or method call cannot include a reference to a private "
                        u"object, either as an argument or as a return value"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error:        98"), std::string::npos);
    EXPECT_FALSE(fs::exists(logFile()));
}

// A caller's text cannot retitle or clear the terminal the report goes to, nor forge lines of
// the log.
TEST_F(ErrorReportTest, ControlCharactersReachNeitherTheTerminalNorTheLog) {
    reporter_.put("SilentMode", false);
    reporter_.put("CustomInfo", platform::Variant(u"\x1b]0;retitled\x07\x1b[2J"));
    reporter_.addToCallStack(
        u"frm\x9b"
        u"2J",
        u"cmd\nClick");
    ::testing::internal::CaptureStderr();
    reporter_.reportError(platform::Error(5, u"line\n=== Error report ==="));
    const std::string err = ::testing::internal::GetCapturedStderr();
    for (const std::string& text : {err, log()}) {
        EXPECT_EQ(text.find_first_of("\x1b\x07\r"), std::string::npos);
        EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
        EXPECT_NE(text.find("  \\x1B]0;retitled\\x07\\x1B[2J\n"), std::string::npos);
        EXPECT_NE(text.find("  frm\\x9B2J.cmd\\x0AClick\n"), std::string::npos);
        EXPECT_NE(text.find("Description:  line\\x0A=== Error report ===\n"), std::string::npos);
    }
    EXPECT_EQ(err, log());
}

// The one line that says the log could not be written names where and why, and the report is
// still shown.
TEST_F(ErrorReportTest, ALogThatCannotBeWrittenIsNamedWithTheReason) {
    const fs::path missing = folder_ / "missing";
    reporter_.put("SilentMode", false);
    reporter_.put("LogPath", platform::Variant(missing.u16string()));
    ::testing::internal::CaptureStderr();
    reporter_.reportError(platform::Error(53, u"File not found"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("error report: the log " + (missing / kLogFileName).string() +
                                " could not be written: the folder " + missing.string() +
                                " does not exist\n=== Error report ===\n"))
        << err;
    EXPECT_NE(err.find("Error:        53\n"), std::string::npos);
}

// A host that does what brevant/Brevant.h shows, and nothing more, gets the whole report: the
// failure, the program and the procedures it left.
TEST(HeaderExample, AHostThatFollowsTheHeaderGetsACompleteReport) {
    const fs::path program = HEADER_EXAMPLE;
    FILE* run = ::popen(("'" + program.string() + "' 2>&1").c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, run)) > 0;) out.append(buffer, n);
    const int status = ::pclose(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the failure was reported";
    const std::string lines[] = {
        "Application:  brevant_header_example\n",
        "Program:      brevant_header_example\n",
        "Folder:       " + program.parent_path().string() + "\n",
        "Error:        53\n",
        "Description:  File not found\n",
        "Source:       HeaderExample\n",
        "  Main.openSettings\n  Main.run\n  Main.cmdRun_Click\n",
    };
    for (const std::string& line : lines) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
    }
}

// Last: from here on the process runs a Qt GUI.
TEST_F(ErrorReportTest, InAGuiTheReportIsAModalWindowWithTheMenusAskedFor) {
    static int argc = 1;
    static char name[] = "brevant_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept until the process ends: Qt's own exit-time clean-up must not run after it.
    static auto* app = new QApplication(argc, argv);
    (void)app;
    reporter_.put("SilentMode", false);
    reporter_.put("OptionsMenu", true);
    reporter_.put("LogFileMenu", true);
    reporter_.put("ScreenshotSave", true);
    QWidget mainWindow;
    mainWindow.resize(200, 100);
    mainWindow.show();

    QStringList menus;
    QString shown;
    QTimer::singleShot(0, [&] {
        // The window comes from the component library's own copy of the code, so it is found by
        // its name rather than its type.
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!window || window->objectName() != "brevantReportWindow") {
            ADD_FAILURE() << "no report window";
            if (window) window->reject();
            return;
        }
        for (auto* bar : window->findChildren<QMenuBar*>()) {
            for (auto* action : bar->actions()) menus << action->text();
        }
        shown = window->findChild<QPlainTextEdit*>()->toPlainText();
        window->accept();
    });
    reporter_.addToCallStack(u"frmDemo", u"cmdSimulate_Click");
    reporter_.reportError(platform::Error(5, u"Invalid procedure call or argument"));
    EXPECT_EQ(menus, (QStringList{"&Options", "&Log"}));
    EXPECT_TRUE(shown.contains("frmDemo.cmdSimulate_Click"));
    int screenshots = 0;
    for (const auto& e : fs::directory_iterator(folder_.folder())) {
        if (e.path().extension() != ".png") continue;
        ++screenshots;
        EXPECT_EQ(fs::status(e.path()).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(testing::readText(e.path()).starts_with("\x89PNG"));
    }
    EXPECT_EQ(screenshots, 1) << "ScreenshotSave puts a picture into LogPath";
}

}  // namespace
}  // namespace brevant
