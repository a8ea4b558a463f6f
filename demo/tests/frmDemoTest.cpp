/*
 * Drives the demo's main window through real clicks, key presses and menu triggers, then checks
 * what the user sees and what reaches the error-report component. Most tests share a fixture that
 * registers a recording component, builds the form on first use and keeps a journal of property
 * writes, pending locations and finished reports. Message boxes and beeps end up in a feedback
 * recorder, while modal dialogs are met by a callback given to withModal. The journal and the
 * recorder accumulate through a test, so counts refer to everything since the start or since the
 * last reset. Tests that need no component, or a special folder layout, build their own form from
 * the same parts.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include "demo/FormLayout.h"
#include "demo/frmAbout.h"
#include "demo/frmCodeViewer.h"
#include "demo/frmDemo.h"
#include "demo/frmTextFile.h"
#include "demo/tests/DemoTestSupport.h"
#include "demo/tests/ScratchDir.h"
#include "platform/component/AppInfo.h"
#include "platform/component/ErrorReporter.h"
#include "platform/testing/RecordingErrorReport.h"

namespace demo {
namespace {

using platform::testing::RecordingErrorReport;
using Location = RecordingErrorReport::Location;

using testing::kId;

// gtest makes a new fixture for each test, so form, journal and messages start fresh. The
// component's registration is process-wide and has to be undone by hand.
class MainForm : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the id is released while the
    // form and the reporter still exist. A registration left behind would remain for tests that
    // run later in the process.
    ~MainForm() override { platform::unregisterInProcess(kId); }

    // The form is built on first use, which lets a test prepare the folder beforehand. Building it
    // already pushes the settings, so the journal is not empty afterwards.
    frmDemo& form() {
        if (!form_) {
            form_ = std::make_unique<frmDemo>(reporter, folder.version());
            form_->show();
            form_->activateWindow();
            // Focus checks and keyboard input depend on an active window. EXPECT is used because
            // ASSERT cannot return from a function that yields a reference.
            EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        }
        return *form_;
    }
    // Goes through form(), so the first lookup in a test also builds and shows the window.
    template <class W>
    W& find(const char* name) {
        return control<W>(form(), QString::fromLatin1(name));
    }
    void click(const char* button) { find<QPushButton>(button).click(); }
    // Empties the journal in place instead of replacing the pointer, so everyone sharing it sees
    // the reset. Without it the 14 writes made at load would be added to those of the action under
    // test.
    void forgetLoad() { *journal = {}; }

    // The setup text that "Code" shows, or nothing when no viewer opened.
    std::optional<QString> codeShown() {
        // An optional keeps "no viewer opened" apart from "a viewer opened with empty text".
        std::optional<QString> shown;
        testing::withModal([&] { click("cmdCode"); },
                           [&](QWidget& modal) {
                               auto* viewer = qobject_cast<frmCodeViewer*>(&modal);
                               // A failed ASSERT leaves only this lambda; the result then stays
                               // empty and the calling test goes on.
                               ASSERT_NE(viewer, nullptr);
                               shown = viewer->Text();
                           });
        return shown;
    }

    testing::FeedbackRecorder feedback;
    testing::ProgramFolder folder;
    // Members are initialised in declaration order, so the recording component is registered
    // before the reporter below is created with the same id. Swapping the two would have the
    // reporter start with nothing registered.
    std::shared_ptr<RecordingErrorReport::Journal> journal = RecordingErrorReport::install(kId);
    platform::ErrorReporter reporter{kId};

private:
    // Declared last and so destroyed first, while the reporter and folder it was built from are
    // still alive.
    std::unique_ptr<frmDemo> form_;
};

TEST_F(MainForm, LoadPushesTheSettingsAndTheApplicationObject) {
    frmDemo& f = form();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Brevant DLL"));
    EXPECT_EQ(journal->writes.size(), 14u) << "every switch, no empty text";
    // The application object has to be the first write, ahead of all the settings.
    EXPECT_EQ(journal->writes.front(), "AppObject");
    // The cast gives null if the property holds another kind of object, hence the ASSERT before it
    // is used.
    auto app =
        std::dynamic_pointer_cast<platform::AppInfo>(journal->properties["AppObject"].toObject());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->name(), u"BrevantDemo62");
    EXPECT_EQ(app->title(), u"Brevant Demo");
    EXPECT_EQ(app->version(), u"6.2.0");
    EXPECT_EQ(app->path(), folder.path().toStdU16String());
    EXPECT_TRUE(feedback.messages.empty());

    EXPECT_TRUE(find<QRadioButton>("optProcedure(0)").isChecked());
    EXPECT_TRUE(find<QRadioButton>("optErrorNumber(0)").isChecked());
    EXPECT_FALSE(find<QCheckBox>("chkLogFileMenu").isEnabled());
    EXPECT_TRUE(find<QPushButton>("cmdSimulatorError").isDefault());
    EXPECT_EQ(find<QCheckBox>("chkEnvironmentInfo").toolTip(),
              QStringLiteral("Environment Variables Information"));
    EXPECT_EQ(find<QAction>("mnuHelpDoc").shortcut(), QKeySequence(Qt::Key_F1));
    // In Qt menu text a single ampersand marks the shortcut letter and a doubled one shows as a
    // literal ampersand.
    EXPECT_EQ(find<QAction>("mnuHelpQA").text(), QStringLiteral("&Questions && Answers..."));
    EXPECT_EQ(find<QWidget>("Frame4").geometry(), QRect(8, 200, 345, 161));
}

// Every depth with every error number: the locations the error leaves, innermost first, then
// one report of that error.
TEST_F(MainForm, SimulatedErrorAtEachDepthAndNumber) {
    // Innermost procedure first, the order in which an error leaves them. The loop below takes its
    // expected stacks from the tail of this list.
    const std::vector<Location> chain = {
        {u"frmDemo", u"Subroutine3"}, {u"frmDemo", u"Subroutine2"}, {u"frmDemo", u"Subroutine1"}};
    // The index in this table is the index of the optErrorNumber button, so the rows must stay in
    // the order of the buttons.
    const struct {
        std::int32_t number;
        std::u16string description;
    } errors[] = {
        {5, u"Invalid procedure call or argument"},
        {7, u"Out of memory"},
        {13, u"Type mismatch"},
        {98,
         u"A property or method call cannot include a reference to a private object, either "
         u"as an argument or as a return value"},
    };
    for (int depth = 0; depth < 4; ++depth) {
        for (int e = 0; e < 4; ++e) {
            find<QRadioButton>(qPrintable(QStringLiteral("optProcedure(%1)").arg(depth)))
                .setChecked(true);
            find<QRadioButton>(qPrintable(QStringLiteral("optErrorNumber(%1)").arg(e)))
                .setChecked(true);
            // Comes after the button lookups, because the first of them builds the form and fills
            // the journal. On later rounds it also drops the previous report, so exactly one is
            // expected each time.
            forgetLoad();
            click("cmdSimulatorError");
            ASSERT_EQ(journal->reports.size(), 1u) << depth << " " << e;
            const auto& report = journal->reports.front();
            // Takes the last depth entries of the chain. Depth 0 gives an empty range, leaving
            // just the click handler; depth 2 gives Subroutine2, Subroutine1 and then the handler.
            std::vector<Location> expected(chain.end() - depth, chain.end());
            expected.push_back({u"frmDemo", u"cmdSimulatorError_Click"});
            EXPECT_EQ(report.callStack, expected) << "depth " << depth;
            EXPECT_EQ(report.number, errors[e].number);
            EXPECT_EQ(report.description, errors[e].description);
            EXPECT_EQ(report.source, u"BrevantDemo62");
            EXPECT_EQ(journal->writes.size(), 14u) << "the settings went first";
            // The recorded locations must be used up by the report; leftovers would show up in the
            // call stack of the next one.
            EXPECT_TRUE(journal->pending.empty());
            EXPECT_TRUE(form().isEnabled());
        }
    }
}

// The form is disabled from before the settings go out until the report has been made.
TEST_F(MainForm, TheFormStaysDisabledWhileTheComponentReports) {
    // Notes each change of the enabled state together with the number of reports made so far,
    // which turns the order of the two into something that can be compared.
    struct EnabledWatch : QObject {
        std::vector<std::pair<bool, std::size_t>> changes;  // enabled, reports made by then
        std::shared_ptr<RecordingErrorReport::Journal> journal;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::EnabledChange) {
                // Qt sends EnabledChange after the state has changed, so isEnabled() gives the new
                // state. The cast holds because the filter is installed on the form alone.
                changes.emplace_back(static_cast<QWidget*>(o)->isEnabled(),
                                     journal->reports.size());
            }
            // Returning false lets the event continue to the form, so watching does not alter its
            // behaviour.
            return false;
        }
    } watch;
    watch.journal = journal;
    // The form() call builds and shows the window before the filter is installed, so changes
    // during load are not recorded.
    form().installEventFilter(&watch);
    find<QRadioButton>("optProcedure(2)").setChecked(true);
    find<QRadioButton>("optErrorNumber(2)").setChecked(true);
    click("cmdSimulatorError");
    form().removeEventFilter(&watch);
    // Disabled with no report made, enabled again with one. Comparing the whole list also rules
    // out any further toggling in between.
    const std::vector<std::pair<bool, std::size_t>> expected = {{false, 0u}, {true, 1u}};
    EXPECT_EQ(watch.changes, expected);
    ASSERT_EQ(journal->reports.size(), 1u);
    EXPECT_EQ(journal->reports[0].callStack,
              (std::vector<Location>{{u"frmDemo", u"Subroutine2"},
                                     {u"frmDemo", u"Subroutine1"},
                                     {u"frmDemo", u"cmdSimulatorError_Click"}}));
    EXPECT_EQ(journal->reports[0].number, 13);
}

TEST_F(MainForm, AMissingLogFolderStopsSimulateAndCodeBeforeAnythingElse) {
    auto& logPath = find<QLineEdit>("txtLogPath");
    logPath.setText(folder.file(QStringLiteral("no-such-folder")));
    // Puts the focus elsewhere first, so that finding it on the path box later proves the handler
    // moved it there.
    find<QPushButton>("cmdCode").setFocus();
    forgetLoad();

    click("cmdSimulatorError");
    ASSERT_EQ(feedback.messages.size(), 1u);
    EXPECT_EQ(feedback.messages[0].text, QStringLiteral("Please enter a valid path."));
    EXPECT_EQ(feedback.messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(feedback.messages[0].title, QStringLiteral("Brevant Demo"));
    EXPECT_EQ(QApplication::focusWidget(), &logPath);
    // The path is checked before anything is sent: no setting is written, no location is left
    // pending and no report is made.
    EXPECT_TRUE(journal->writes.empty());
    EXPECT_TRUE(journal->reports.empty());
    EXPECT_TRUE(journal->pending.empty());

    EXPECT_EQ(codeShown(), std::nullopt);
    // The recorder is not cleared between the two clicks, so the second message is the one from
    // "Code".
    EXPECT_EQ(feedback.messages.size(), 2u);

    logPath.setText(folder.path());
    EXPECT_NE(codeShown(), std::nullopt);
    EXPECT_TRUE(journal->writes.empty()) << "Code pushes nothing";
}

TEST_F(MainForm, CodeShowsTheSetupTextOfTheFormAsItIs) {
    find<QCheckBox>("chkCallStack").setChecked(true);
    find<QCheckBox>("chkSysInfo").setChecked(true);
    find<QLineEdit>("txtLogPath").setText(folder.path() + u'/');
    find<QLineEdit>("txtLogSizeMax").setText(QStringLiteral("1048576"));
    find<QPlainTextEdit>("txtCustomInfo").setPlainText(QStringLiteral("a \"b\""));
    const auto text = codeShown();
    ASSERT_TRUE(text);
    // Compares with the text generated from the form's current settings; the two checks below pin
    // parts of the literal format, which this comparison alone would not catch.
    EXPECT_EQ(*text, SetupText(form().settings()));
    // The literal spans two neighbouring lines, so it fixes their order and the CR LF endings as
    // well as the values.
    EXPECT_TRUE(
        text->contains(QStringLiteral("\tCallStack = True\r\n\tCustomInfo = \"a \"b\"\"\r\n")));
    EXPECT_TRUE(text->contains(
        QStringLiteral("\tLogPath = \"%1/\"\r\n\tLogSizeMax = 1048576\r\n").arg(folder.path())));
}

TEST_F(MainForm, OptionsMenuCouplesLogFileMenu) {
    auto& options = find<QCheckBox>("chkOptionsMenu");
    auto& logFile = find<QCheckBox>("chkLogFileMenu");
    options.click();
    EXPECT_TRUE(logFile.isEnabled());
    logFile.click();
    EXPECT_TRUE(logFile.isChecked());
    EXPECT_TRUE(codeShown()->contains(QStringLiteral("\tLogFileMenu = True\r\n")));
    // Switching the options menu off must also clear the dependent box, not merely disable it;
    // otherwise a hidden True would still reach the setup text.
    options.click();
    EXPECT_FALSE(logFile.isChecked());
    EXPECT_FALSE(logFile.isEnabled());
    // The whole line is gone from the setup text, rather than being written as False.
    EXPECT_FALSE(codeShown()->contains(QStringLiteral("LogFileMenu")));
}

TEST_F(MainForm, LogSizeMaxTakesDigitsOnly) {
    auto& size = find<QLineEdit>("txtLogSizeMax");
    // The mask drops the vertical flags that alignment() returns along with the horizontal ones.
    EXPECT_EQ(size.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // Keys arrive one at a time. The minus sign and the letter are refused with a beep each, so
    // 1024 remains and two beeps are counted.
    QTest::keyClicks(&size, QStringLiteral("10-2a4"));
    EXPECT_EQ(size.text(), QStringLiteral("1024"));
    EXPECT_EQ(feedback.beeps, 2);
}

TEST_F(MainForm, FocusingATextBoxByKeyboardSelectsItsText) {
    find<QLineEdit>("txtLogSizeMax").setText(QStringLiteral("4096"));
    auto& path = find<QLineEdit>("txtLogPath");
    path.setText(folder.path());
    auto& custom = find<QPlainTextEdit>("txtCustomInfo");
    custom.setPlainText(QStringLiteral("custom text"));
    path.setFocus();
    QTest::keyClick(&path, Qt::Key_Tab);  // past the browse button
    // The target is whichever widget the first Tab reached, so this walks the real tab order;
    // inserting a control between the two boxes would fail the ASSERT below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &custom);
    EXPECT_EQ(custom.textCursor().selectedText(), QStringLiteral("custom text"));
}

TEST_F(MainForm, BrowseFillsTheLogPathWithTheChosenFolder) {
    auto& path = find<QLineEdit>("txtLogPath");
    testing::withModal([&] { click("cmdLogPathBrowse"); },
                       [&](QWidget& modal) {
                           auto* dialog = qobject_cast<QFileDialog*>(&modal);
                           ASSERT_NE(dialog, nullptr);
                           EXPECT_EQ(dialog->windowTitle(),
                                     QStringLiteral("Please select a folder:"));
                           testing::chooseFolder(*dialog, folder.path());
                       });
    // The chosen folder is stored with a trailing slash.
    EXPECT_EQ(path.text(), folder.path() + u'/');
    testing::withModal([&] { click("cmdLogPathBrowse"); });
    EXPECT_EQ(path.text(), folder.path() + u'/') << "cancelling keeps the text";
}

TEST(MainFormHelp, ItemsAreDisabledWhenTheirFilesAreMissing) {
    // Needed although it is never read: with no component registered, building the form raises an
    // error message, which is recorded here.
    testing::FeedbackRecorder feedback;
    // Only one of the two help files exists in this folder, so one menu item is enabled and the
    // other is not.
    const testing::ProgramFolder folder({"Brevant62.txt"});
    platform::ErrorReporter reporter("Nobody.ErrorReport");
    frmDemo form(reporter, folder.version());
    EXPECT_TRUE(control<QAction>(form, QStringLiteral("mnuHelpDoc")).isEnabled());
    EXPECT_FALSE(control<QAction>(form, QStringLiteral("mnuHelpQA")).isEnabled());
}

// Installed, the program is in bin/ and its help files in the package's documentation folder;
// a file beside the program still comes first.
TEST(MainFormHelp, InstalledProgramsFindTheirFilesInTheDocumentationFolder) {
    testing::FeedbackRecorder feedback;
    const testing::ScratchDir prefix{"prefix"};
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("share/doc/brevantdemo62")));
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile f(prefix.filePath(name));
        // Leaves only the lambda on failure. The file is closed when f goes out of scope, so its
        // content is written before the form looks for it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    write(QStringLiteral("bin/BrevantDemo62"), "program");
    write(QStringLiteral("share/doc/brevantdemo62/Brevant62.txt"), "installed\n");
    write(QStringLiteral("share/doc/brevantdemo62/BrevantQA.txt"), "installed\n");
    // This file exists in both places, which is what tests the precedence; Brevant62.txt exists
    // only in the documentation folder.
    write(QStringLiteral("bin/BrevantQA.txt"), "beside\n");
    VersionInfo program = programVersion();
    // The search starts from the program file's location, so pointing it into the scratch bin
    // folder simulates an installation.
    program.programFile = prefix.filePath(QStringLiteral("bin/BrevantDemo62"));
    platform::ErrorReporter reporter("Nobody.ErrorReport");
    frmDemo form(reporter, program);

    for (const auto& [item, expected] :
         {std::pair{"mnuHelpDoc", "share/doc/brevantdemo62/Brevant62.txt"},
          std::pair{"mnuHelpQA", "bin/BrevantQA.txt"}}) {
        auto& action = control<QAction>(form, QString::fromLatin1(item));
        EXPECT_TRUE(action.isEnabled()) << item;
        // Stays empty if no viewer opens, so the comparison below fails in that case too. The
        // viewer's title is the full path and tells the two copies apart.
        QString shownPath;
        testing::withModal([&] { action.trigger(); },
                           [&](QWidget& modal) {
                               auto* viewer = qobject_cast<frmTextFile*>(&modal);
                               ASSERT_NE(viewer, nullptr);
                               shownPath = viewer->windowTitle();
                           });
        EXPECT_EQ(shownPath, prefix.filePath(QString::fromLatin1(expected))) << item;
    }
}

TEST_F(MainForm, HelpShowsTheFileOrSaysItIsNotFound) {
    auto& doc = find<QAction>("mnuHelpDoc");
    const QString path = folder.file(QStringLiteral("Brevant62.txt"));
    // The callback may never run, and its checks would then pass unnoticed; the flag exposes that.
    bool shown = false;
    testing::withModal([&] { doc.trigger(); },
                       [&](QWidget& modal) {
                           auto* viewer = qobject_cast<frmTextFile*>(&modal);
                           ASSERT_NE(viewer, nullptr);
                           EXPECT_EQ(viewer->windowTitle(), path);
                           EXPECT_EQ(viewer->text1().toPlainText(),
                                     QStringLiteral("Help text\nline 2\n"));
                           shown = true;
                       });
    EXPECT_TRUE(shown);

    // The file vanishes after the menu item was enabled at load, so the item still fires and the
    // handler itself must deal with the missing file.
    QFile::remove(path);
    EXPECT_FALSE(testing::withModal([&] { doc.trigger(); }));
    ASSERT_EQ(feedback.messages.size(), 1u);
    EXPECT_EQ(feedback.messages[0].text, path);
    EXPECT_EQ(feedback.messages[0].title, QStringLiteral("File Not Found"));
    EXPECT_EQ(feedback.messages[0].icon, QMessageBox::Warning);
}

TEST_F(MainForm, AboutShowsTheBoxWithoutBorderOrWarning) {
    bool shown = false;
    testing::withModal(
        [&] { find<QAction>("mnuHelpAbout").trigger(); },
        [&](QWidget& modal) {
            auto* about = qobject_cast<frmAbout*>(&modal);
            ASSERT_NE(about, nullptr);
            EXPECT_FALSE(about->AppIconBorder());
            EXPECT_EQ(control<QLabel>(*about, QStringLiteral("Image1")).frameShape(),
                      QFrame::NoFrame);
            // isHidden() tells that the widget itself was hidden, independent of whether its
            // window is on screen.
            EXPECT_TRUE(control<QWidget>(*about, QStringLiteral("txtWarning")).isHidden());
            shown = true;
        });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(journal->reports.empty());
}

TEST_F(MainForm, AFailingAboutBoxIsReportedByTheMenuHandler) {
    // The form must be built while the program file still exists, so that the failure arises in
    // the About handler and not during load.
    form();
    QFile::remove(folder.file(QStringLiteral("BrevantDemo62")));  // its date cannot be read
    EXPECT_FALSE(testing::withModal([&] { find<QAction>("mnuHelpAbout").trigger(); }));
    ASSERT_EQ(journal->reports.size(), 1u);
    // A single location: the handler is the only recorded procedure the error leaves.
    EXPECT_EQ(journal->reports[0].callStack,
              (std::vector<Location>{{u"frmDemo", u"mnuHelpAbout_Click"}}));
    EXPECT_EQ(journal->reports[0].number, 53);
}

TEST_F(MainForm, ATooLargeLogSizeIsShownAndTheSimulationGoesOn) {
    // Well beyond 2147483647, the largest signed 32-bit value, though it consists of digits only
    // and so is acceptable text for the box.
    find<QLineEdit>("txtLogSizeMax").setText(QStringLiteral("99999999999"));
    click("cmdSimulatorError");
    ASSERT_EQ(feedback.messages.size(), 1u);
    EXPECT_EQ(feedback.messages[0].title, QStringLiteral("Error 6"));
    EXPECT_EQ(feedback.messages[0].text, QStringLiteral("Overflow"));
    EXPECT_EQ(feedback.messages[0].icon, QMessageBox::Critical);
    ASSERT_EQ(journal->reports.size(), 1u);
    // Error number 5 belongs to the option selected by default, so this is the simulated error and
    // not the overflow.
    EXPECT_EQ(journal->reports[0].number, 5);
}

TEST(MainFormWithoutComponent, SettingsShowTheErrorBoxAndReportingIsSkipped) {
    testing::FeedbackRecorder feedback;
    const testing::ProgramFolder folder;
    platform::ErrorReporter reporter("Nobody.ErrorReport");
    frmDemo form(reporter, folder.version());
    // The constructor already tries to send the settings, so the message is there before any
    // click.
    ASSERT_EQ(feedback.messages.size(), 1u);
    EXPECT_EQ(feedback.messages[0].title, QStringLiteral("Error 429"));
    EXPECT_EQ(feedback.messages[0].text, QStringLiteral("Component can't create object"));
    EXPECT_EQ(feedback.messages[0].icon, QMessageBox::Critical);

    control<QRadioButton>(form, QStringLiteral("optProcedure(3)")).setChecked(true);
    control<QPushButton>(form, QStringLiteral("cmdSimulatorError")).click();
    // The click adds one message, not two: the settings fail again, while the missing report stays
    // silent.
    EXPECT_EQ(feedback.messages.size(), 2u);
    // The form must be enabled again even when no report could be made.
    EXPECT_TRUE(form.isEnabled());
}

// The program ends when its form says it is finished.
TEST_F(MainForm, ExitEscapeAndTheFileMenuCloseTheForm) {
    const QSignalSpy finished(&form(), &QDialog::finished);
    click("cmdExit");
    EXPECT_FALSE(form().isVisible());
    // Closing only hides the form, which the fixture still owns, so the same object is shown again
    // for the next way out.
    form().show();
    QTest::keyClick(&form(), Qt::Key_Escape);
    EXPECT_FALSE(form().isVisible());
    form().show();
    find<QAction>("mnuFileExit").trigger();
    EXPECT_FALSE(form().isVisible());
    // One signal for each of the three ways of closing.
    EXPECT_EQ(finished.count(), 3);
    EXPECT_TRUE(journal->reports.empty());
}

}  // namespace
}  // namespace demo
