#pragma once

#include <QDialog>
#include <cstdint>

#include "demo/AppRoutines.h"
#include "demo/DemoSettings.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace platform {
class ErrorReporter;
}

namespace demo {

// The main form: the component's settings, the simulated error, the setup text and the help.
class frmDemo final : public QDialog {
    Q_OBJECT

public:
    // Runs the form's load step: the settings go to the component, and each help item whose
    // file is missing from the program's folder is disabled.
    explicit frmDemo(platform::ErrorReporter& reporter, VersionInfo program = programVersion(),
                     QWidget* parent = nullptr);

    // What the form's boxes say now.
    DemoSettings settings() const;

private:
    void formLoad();
    void configureReporter();
    bool isLogPathValid();

    void cmdSimulatorErrorClick();
    void subroutine1(int depth);
    void subroutine2(int depth);
    void subroutine3();
    [[noreturn]] void raiseChosenError();
    std::int32_t getErrorNumber();

    void cmdCodeClick();
    void cmdLogPathBrowseClick();
    void chkOptionsMenuClick(bool checked);
    void showHelpFile(const QString& fileName);
    void mnuHelpAboutClick();
    void mnuFileExitClick();

    QString helpFilePath(const QString& fileName) const;
    QCheckBox& checkBox(const char* name) const;

    platform::ErrorReporter& reporter_;
    const VersionInfo program_;
    QButtonGroup* optProcedure_;
    QButtonGroup* optErrorNumber_;
    QLineEdit* txtLogPath_;
    QLineEdit* txtLogSizeMax_;
    QPlainTextEdit* txtCustomInfo_;
    QAction* mnuHelpDoc_;
    QAction* mnuHelpQA_;
};

}  // namespace demo
