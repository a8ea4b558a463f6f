/*
 * Builds the main form from a table of controls and turns what the user sets there into settings
 * for the error reporter, a simulated error, or setup text. The constructor creates the widgets,
 * finds them again by object name, wires the signals, fills in the program's identity and ends
 * with the load step. Most state lives in the widgets themselves: settings() reads them afresh,
 * both for configuring the reporter and for the code viewer. The simulated error is thrown from a
 * chain of nested calls, as deep as the chosen option says, and is caught by
 * platform::reportFailures.
 */
#include "demo/frmDemo.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "demo/BuildInfo.h"
#include "demo/FileRoutines.h"
#include "demo/FormLayout.h"
#include "demo/OptionButtonRoutines.h"
#include "demo/ProgramIcon.h"
#include "demo/TextBoxRoutines.h"
#include "demo/frmAbout.h"
#include "demo/frmCodeViewer.h"
#include "demo/frmTextFile.h"
#include "platform/component/FailureGuard.h"

namespace demo {
namespace {

using K = ControlKind;

// clang-format off
// The form as designed: left, top, width, height in twips, inside the frame that holds the
// control where there is one.
constexpr ControlLayout kLayout[] = {
    {"Frame1", K::Frame, nullptr, 120, 120, 2532, 1332, "Procedure"},
    {"optProcedure(0)", K::OptionButton, "Frame1", 120, 240, 2200, 245, "cmdSimulateError_Click"},
    {"optProcedure(1)", K::OptionButton, "Frame1", 120, 480, 2200, 245, "Subroutine1"},
    {"optProcedure(2)", K::OptionButton, "Frame1", 120, 720, 2200, 245, "Subroutine2"},
    {"optProcedure(3)", K::OptionButton, "Frame1", 120, 960, 2200, 245, "Subroutine3"},
    {"Frame2", K::Frame, nullptr, 2760, 120, 2532, 1332, "Error Number"},
    {"optErrorNumber(0)", K::OptionButton, "Frame2", 120, 240, 1212, 252, "5"},
    {"optErrorNumber(1)", K::OptionButton, "Frame2", 120, 480, 1212, 252, "7"},
    {"optErrorNumber(2)", K::OptionButton, "Frame2", 120, 720, 1212, 252, "13"},
    {"optErrorNumber(3)", K::OptionButton, "Frame2", 120, 960, 1212, 252, "98"},
    {"Frame3", K::Frame, nullptr, 120, 1560, 5175, 1332, "Diagnostic Information"},
    {"chkCallStack", K::CheckBox, "Frame3", 120, 240, 2295, 245, "CallStack", "CallStack"},
    {"chkDriveInfo", K::CheckBox, "Frame3", 120, 480, 2295, 245, "DriveInfo", "Drive Information"},
    {"chkEnvironmentInfo", K::CheckBox, "Frame3", 120, 720, 2295, 245, "EnvironmentInfo",
     "Environment Variables Information"},
    {"chkLineNumber", K::CheckBox, "Frame3", 120, 960, 2412, 245, "LineNumber (unsupported)",
     "LineNumber is unsupported"},
    {"chkMemInfo", K::CheckBox, "Frame3", 2640, 240, 2295, 245, "MemInfo", "Memory Information"},
    {"chkProcListInfo", K::CheckBox, "Frame3", 2640, 480, 2295, 245, "ProcListInfo",
     "Process List Information"},
    {"chkSysInfo", K::CheckBox, "Frame3", 2640, 720, 2295, 245, "SysInfo", "System Information"},
    {"Frame4", K::Frame, nullptr, 120, 3000, 5175, 2412, "Additional Properties"},
    {"chkOptionsMenu", K::CheckBox, "Frame4", 120, 240, 2295, 245, "OptionsMenu"},
    {"chkLogFileMenu", K::CheckBox, "Frame4", 120, 480, 2295, 245, "LogFileMenu"},
    {"chkSilentMode", K::CheckBox, "Frame4", 120, 720, 2295, 245, "SilentMode"},
    {"chkScreenshotSave", K::CheckBox, "Frame4", 2640, 240, 2295, 245, "ScreenshotSave"},
    {"chkScreenshotPrint", K::CheckBox, "Frame4", 2640, 480, 2295, 245, "ScreenshotPrint"},
    {"lblLogSizeMax", K::Label, "Frame4", 120, 1080, 2295, 285, "MaxLogSize"},
    {"txtLogSizeMax", K::TextBox, "Frame4", 1080, 1080, 855, 288},
    {"lblBytes", K::Label, "Frame4", 2010, 1080, 615, 255, "Bytes"},
    {"lblLogPath", K::Label, "Frame4", 120, 1440, 1335, 255, "LogPath"},
    {"txtLogPath", K::TextBox, "Frame4", 1080, 1440, 3612, 288},
    {"cmdLogPathBrowse", K::Button, "Frame4", 4800, 1440, 252, 252, "..."},
    {"lblCustomInfo", K::Label, "Frame4", 120, 1800, 855, 255, "CustomInfo"},
    {"txtCustomInfo", K::MultiLineTextBox, "Frame4", 1080, 1800, 3972, 492},
    {"cmdSimulatorError", K::Button, nullptr, 840, 5520, 1212, 372, "Simulate Error"},
    {"cmdCode", K::Button, nullptr, 2160, 5520, 1095, 375, "Code"},
    {"cmdExit", K::Button, nullptr, 3360, 5520, 1095, 372, "E&xit"},
};
// clang-format on
constexpr QSize kDesignSize(5412, 5940);

// The module name given to the reporter with every call-stack guard and every reportFailures call
// in this form.
constexpr char16_t kModule[] = u"frmDemo";
// These two names serve both the check that enables the menu items and the handlers that open the
// files, so the two cannot disagree.
const QString kDocumentationFile = QStringLiteral("Brevant62.txt");
const QString kQuestionsFile = QStringLiteral("BrevantQA.txt");

// The menu owns the new action. The object name stays the same when the caption changes, so
// lookups by name don't depend on the wording.
QAction* addItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

}  // namespace

// The parameter program is moved from here, so the body must use program_. The order of the body
// matters: controls are built before they are looked up, and formLoad() comes last because it
// reads the boxes and the menu items.
frmDemo::frmDemo(platform::ErrorReporter& reporter, VersionInfo program, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      reporter_(reporter),
      program_(std::move(program)) {
    setObjectName(QStringLiteral("frmDemo"));
    setWindowTitle(QStringLiteral("Brevant DLL"));
    setWindowIcon(programIcon());
    setFont(formFont());

    auto* client = new QWidget(this);
    client->setFixedSize(twipsToPixels(kDesignSize.width()), twipsToPixels(kDesignSize.height()));
    // Creates the widgets that the lookups by name below rely on. Positions inside a frame add to
    // the frame's own: cmdLogPathBrowse, at 4800 in Frame4 at 120, is 4920 twips from the client's
    // left edge.
    buildControls(*client, kLayout);

    auto* menus = new QMenuBar(this);
    QMenu* file = menus->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    QAction* exit = addItem(file, "mnuFileExit", QStringLiteral("E&xit"));
    QMenu* help = menus->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpDoc_ = addItem(help, "mnuHelpDoc", QStringLiteral("&Documentation..."));
    mnuHelpDoc_->setShortcut(Qt::Key_F1);
    // The doubled ampersand shows as one; the single one before Q marks the access key.
    mnuHelpQA_ = addItem(help, "mnuHelpQA", QStringLiteral("&Questions && Answers..."));
    QAction* about = addItem(help, "mnuHelpAbout", QStringLiteral("&About..."));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menus);
    layout->addWidget(client);
    // The dialog keeps to the layout's size hint, so the user cannot resize it and the fixed
    // positions in the table need no resize handling.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    optProcedure_ = &optionGroup(*this, QStringLiteral("optProcedure"));
    optErrorNumber_ = &optionGroup(*this, QStringLiteral("optErrorNumber"));
    // One option in both groups is chosen from the start, so a simulated error has a depth (0) and
    // a number ("5") before the user touches anything.
    optProcedure_->button(0)->setChecked(true);
    optErrorNumber_->button(0)->setChecked(true);
    // The toggled handler runs on changes alone, so the state that goes with an unticked
    // chkOptionsMenu has to be set here by hand.
    checkBox("chkLogFileMenu").setEnabled(false);

    txtLogPath_ = &control<QLineEdit>(*this, QStringLiteral("txtLogPath"));
    txtLogSizeMax_ = &control<QLineEdit>(*this, QStringLiteral("txtLogSizeMax"));
    txtCustomInfo_ = &control<QPlainTextEdit>(*this, QStringLiteral("txtCustomInfo"));
    txtLogSizeMax_->setAlignment(Qt::AlignRight);
    selectAllOnFocus(*txtCustomInfo_);
    selectAllOnFocus(*txtLogPath_);
    selectAllOnFocus(*txtLogSizeMax_);
    // With all the options left false the box takes digits alone: no sign, decimal point or
    // dollar.
    keepNumeric(*txtLogSizeMax_, NumericOptions{});

    auto& simulate = control<QPushButton>(*this, QStringLiteral("cmdSimulatorError"));
    simulate.setDefault(true);  // Enter; Esc rejects the dialog, which closes it as cmdExit does
    connect(&simulate, &QPushButton::clicked, this, &frmDemo::cmdSimulatorErrorClick);
    connect(&control<QPushButton>(*this, QStringLiteral("cmdCode")), &QPushButton::clicked, this,
            &frmDemo::cmdCodeClick);
    connect(&control<QPushButton>(*this, QStringLiteral("cmdExit")), &QPushButton::clicked, this,
            &QWidget::close);
    connect(&control<QPushButton>(*this, QStringLiteral("cmdLogPathBrowse")), &QPushButton::clicked,
            this, &frmDemo::cmdLogPathBrowseClick);
    // toggled also fires when code changes the box, so LogFileMenu follows then too.
    connect(&checkBox("chkOptionsMenu"), &QCheckBox::toggled, this, &frmDemo::chkOptionsMenuClick);
    connect(exit, &QAction::triggered, this, &frmDemo::mnuFileExitClick);
    connect(mnuHelpDoc_, &QAction::triggered, this, [this] { showHelpFile(kDocumentationFile); });
    connect(mnuHelpQA_, &QAction::triggered, this, [this] { showHelpFile(kQuestionsFile); });
    connect(about, &QAction::triggered, this, &frmDemo::mnuHelpAboutClick);

    // The size has to be final before centring, which would otherwise work from the wrong width
    // and height.
    adjustSize();
    centreOnScreen(*this);

    auto& app = reporter_.appInfo();
    // Drops the folder and what follows the last dot: "Demo.1.exe" would give "Demo.1", while a
    // name without a dot stays whole.
    app.setName(QFileInfo(program_.programFile).completeBaseName().toStdU16String());
    app.setPath(programFolder(program_).toStdU16String());
    app.setVersion(AppVersionText(program_).toStdU16String());
    app.setTitle(AppTitle(program_).toStdU16String());
    formLoad();
}

// A snapshot of the boxes. A new setting needs its line here to reach both the reporter and the
// generated setup text. The maximum log size is passed on as typed, as text.
DemoSettings frmDemo::settings() const {
    DemoSettings s;
    s.callStack = checkBox("chkCallStack").isChecked();
    s.driveInfo = checkBox("chkDriveInfo").isChecked();
    s.environmentInfo = checkBox("chkEnvironmentInfo").isChecked();
    s.lineNumber = checkBox("chkLineNumber").isChecked();
    s.logFileMenu = checkBox("chkLogFileMenu").isChecked();
    s.memInfo = checkBox("chkMemInfo").isChecked();
    s.optionsMenu = checkBox("chkOptionsMenu").isChecked();
    s.procListInfo = checkBox("chkProcListInfo").isChecked();
    s.screenshotPrint = checkBox("chkScreenshotPrint").isChecked();
    s.screenshotSave = checkBox("chkScreenshotSave").isChecked();
    s.silentMode = checkBox("chkSilentMode").isChecked();
    s.sysInfo = checkBox("chkSysInfo").isChecked();
    s.customInfo = txtCustomInfo_->toPlainText();
    s.logPath = txtLogPath_->text();
    s.logSizeMax = txtLogSizeMax_->text();
    return s;
}

// The help items are checked once, here. A file that appears or vanishes later does not change
// them, which is why showHelpFile() checks again.
void frmDemo::formLoad() {
    configureReporter();
    mnuHelpDoc_->setEnabled(IsExistingFile(helpFilePath(kDocumentationFile)));
    mnuHelpQA_->setEnabled(IsExistingFile(helpFilePath(kQuestionsFile)));
}

// The report component takes the form's settings. A failure here is shown, not reported: the
// component may be what failed.
void frmDemo::configureReporter() {
    // Nothing thrown by ApplySettings leaves this method, so the constructor still finishes, and a
    // simulated error is still raised after its settings were refused.
    try {
        ApplySettings(reporter_, settings());
    } catch (...) {
        // std::current_exception() gives the failure only while it is being handled, so this call
        // has to stay inside the catch block.
        const platform::Error failure = platform::currentFailure(std::current_exception());
        MsgBox(this, QString::fromStdU16String(failure.description()), QMessageBox::Critical,
               QStringLiteral("Error %1").arg(failure.number()));
    }
}

// Callers return at once on false; by then the user has seen the message and the focus is in the
// box to correct.
bool frmDemo::isLogPathValid() {
    if (IsValidFolderPath(txtLogPath_->text())) return true;
    MsgBox(this, QStringLiteral("Please enter a valid path."), QMessageBox::Warning,
           AppTitle(program_));
    txtLogPath_->setFocus();
    return false;
}

// The form stays disabled while the component reports, and comes back when it returns.
void frmDemo::cmdSimulatorErrorClick() {
    if (!isLogPathValid()) return;
    // The depth is the index of the chosen option: 0 throws in the click handler itself, 1 to 3 in
    // the subroutine of that number.
    const int depth = SelectedOptionIndex(*optProcedure_);
    setEnabled(false);
    // The lambda always ends by throwing, at the latest in subroutine3(), so each click with a
    // valid path gives reportFailures something to handle. Settings are applied first, so the
    // report uses what the boxes say now.
    platform::reportFailures(reporter_, kModule, u"cmdSimulatorError_Click", [&] {
        configureReporter();
        // raiseChosenError() never returns, so at depth 0 subroutine1() is not reached.
        if (depth == 0) raiseChosenError();
        subroutine1(depth);
    });
    setEnabled(true);
}

void frmDemo::subroutine1(int depth) {
    // The guard needs a name: an unnamed temporary would be destroyed on this line instead of
    // living until the function is left, by return or by exception.
    const platform::CallStackGuard guard(reporter_, kModule, u"Subroutine1");
    // With depth 2, this test fails, subroutine2() is entered and throws there; with depth 3 both
    // tests fail and subroutine3() throws.
    if (depth == 1) raiseChosenError();
    subroutine2(depth);
}

void frmDemo::subroutine2(int depth) {
    const platform::CallStackGuard guard(reporter_, kModule, u"Subroutine2");
    if (depth == 2) raiseChosenError();
    subroutine3();
}

// The end of the chain takes no depth: whatever was not thrown further up is thrown here.
void frmDemo::subroutine3() {
    const platform::CallStackGuard guard(reporter_, kModule, u"Subroutine3");
    raiseChosenError();
}

void frmDemo::raiseChosenError() {
    // The argument is evaluated first, so the guard inside getErrorNumber() is already gone when
    // the chosen error is thrown.
    throw platform::Error::standard(getErrorNumber(), kProjectName);
}

std::int32_t frmDemo::getErrorNumber() {
    const platform::CallStackGuard guard(reporter_, kModule, u"GetErrorNumber");
    // button() gives null when the group has no button with that index; a subscript error is then
    // thrown in place of the chosen one.
    const QAbstractButton* chosen = optErrorNumber_->button(SelectedOptionIndex(*optErrorNumber_));
    if (!chosen)
        throw platform::Error::standard(platform::errc::kSubscriptOutOfRange, kProjectName);
    // The caption is the data: the option labelled "13" raises error 13, so editing a caption in
    // kLayout changes the number raised.
    return toLong(chosen->text());
}

void frmDemo::cmdCodeClick() {
    if (!isLogPathValid()) return;
    frmCodeViewer viewer(this);
    // The text must be set before showModal(), which runs the viewer's load step first.
    viewer.setText(SetupText(settings()));
    viewer.showModal();
}

void frmDemo::cmdLogPathBrowseClick() {
    const QString path = BrowseForFolderPath(this, QStringLiteral("Please select a folder:"));
    // An empty result leaves the path in the box as it was.
    if (!path.isEmpty()) txtLogPath_->setText(path);
}

// LogFileMenu is a part of the options menu: it can be on only while that menu is.
void frmDemo::chkOptionsMenuClick(bool checked) {
    QCheckBox& logFileMenu = checkBox("chkLogFileMenu");
    // Unticking matters as well as disabling: settings() reads isChecked() whether or not the box
    // is enabled, so a tick left behind would still count as on.
    if (!checked) logFileMenu.setChecked(false);
    logFileMenu.setEnabled(checked);
}

void frmDemo::showHelpFile(const QString& fileName) {
    const QString path = helpFilePath(fileName);
    // The menu item's state dates from the load step, and the file may have gone since.
    if (!IsExistingFile(path)) {
        MsgBox(this, path, QMessageBox::Warning, QStringLiteral("File Not Found"));
        return;
    }
    frmTextFile viewer(reporter_, this);
    viewer.setPathname(path);
    viewer.showModal();
}

void frmDemo::mnuHelpAboutClick() {
    // The about box's load step fails when the program file's date cannot be read; that failure is
    // reported from here.
    platform::reportFailures(reporter_, kModule, u"mnuHelpAbout_Click", [&] {
        frmAbout about(program_, this);
        about.setAppIconBorder(false);
        about.setCopyrightWarning({});
        about.showModal();
    });
}

void frmDemo::mnuFileExitClick() {
    // Closing the dialog emits its finished signal, which main() connects to quitting the
    // application.
    platform::reportFailures(reporter_, kModule, u"mnuExit_Click", [&] { close(); });
}

// Beside the program, as built and as the program always shipped; once installed, in the
// package's documentation folder, which is found from the program's folder so that a moved or
// unpacked installation still finds it.
QString frmDemo::helpFilePath(const QString& fileName) const {
    // A copy beside the program wins over an installed one.
    const QString besideProgram = EnsureTrailingSeparator(programFolder(program_)) + fileName;
    if (IsExistingFile(besideProgram)) return besideProgram;
    const QString installed =
        QDir::cleanPath(EnsureTrailingSeparator(programFolder(program_)) +
                        QString::fromLatin1(build::kHelpFolderFromProgram) + u'/' + fileName);
    // When neither file exists the path beside the program is returned, and that is the one the
    // "File Not Found" message shows.
    return IsExistingFile(installed) ? installed : besideProgram;
}

// Searches by object name on each call, so the name must match a check box in kLayout exactly.
QCheckBox& frmDemo::checkBox(const char* name) const {
    return control<QCheckBox>(*this, QString::fromLatin1(name));
}

}  // namespace demo
