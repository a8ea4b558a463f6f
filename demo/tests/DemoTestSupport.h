#pragma once

// What the demo's tests share: the error-report component's identifier, the messages and beeps
// the program would show, modal windows closed as soon as they appear, and a program folder of
// the test's own.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTest>
#include <string>
#include <vector>

#include "brevant/ErrorReportId.h"
#include "demo/AppRoutines.h"
#include "demo/ModalWatch.h"
#include "demo/tests/ScratchDir.h"

namespace demo::testing {

// The identifier the tests register their error-report double under: the component's own.
inline const std::string kId(brevant::kErrorReportProgId);

// Collects every message box and beep while it lives, instead of showing them.
class FeedbackRecorder {
public:
    FeedbackRecorder()
        : previous_(replaceUserFeedback(
              {[this](const Message& m) { messages.push_back(m); }, [this] { ++beeps; }})) {}
    ~FeedbackRecorder() { replaceUserFeedback(previous_); }
    FeedbackRecorder(const FeedbackRecorder&) = delete;
    FeedbackRecorder& operator=(const FeedbackRecorder&) = delete;

    std::vector<Message> messages;
    int beeps = 0;

private:
    UserFeedback previous_;
};

using demo::withModal;

// Chooses a folder in the folder picker as a user does: opens it and takes it, nothing typed or
// selected. Whatever folder the dialog started in (the toolkit starts each one where the last
// one of the process ended) does not matter; selectFile() would, and it types the name only
// while the name box has no focus, which it has once the dialog is active.
inline void chooseFolder(QFileDialog& dialog, const QString& folder) {
    dialog.setDirectory(folder);
    ASSERT_EQ(dialog.selectedFiles(), QStringList{folder});
    static_cast<QDialog&>(dialog).accept();
}

// A folder standing in for the program's own, with a program file and, on request, the help
// files beside it.
class ProgramFolder {
public:
    explicit ProgramFolder(std::initializer_list<const char*> helpFiles = {"Brevant62.txt",
                                                                           "BrevantQA.txt"}) {
        write(QStringLiteral("BrevantDemo62"), "program");
        for (const char* name : helpFiles) write(QString::fromLatin1(name), "Help text\nline 2\n");
    }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    void write(const QString& name, const QByteArray& content) const {
        QFile f(file(name));
        if (f.open(QIODevice::WriteOnly)) f.write(content);
    }
    VersionInfo version() const {
        VersionInfo v = programVersion();
        v.programFile = file(QStringLiteral("BrevantDemo62"));
        return v;
    }

private:
    ScratchDir dir_{"program"};
};

}  // namespace demo::testing
