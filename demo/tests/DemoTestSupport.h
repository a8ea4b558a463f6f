#pragma once

// What the demo's tests share: the messages and beeps the program would show, modal windows
// closed as soon as they appear, and a program folder of the test's own.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "demo/AppRoutines.h"

namespace demo::testing {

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

// Runs a step that may open a modal window; when one opens, inspect sees it, then it is closed
// (or accepted by inspect itself). Returns whether a modal window opened.
inline bool withModal(const std::function<void()>& step,
                      const std::function<void(QWidget&)>& inspect = {}) {
    bool opened = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        poll.stop();
        opened = true;
        if (inspect) inspect(*modal);
        if (modal->isVisible()) modal->close();
    });
    poll.start();
    step();
    return opened;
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
    QTemporaryDir dir_;
};

}  // namespace demo::testing
