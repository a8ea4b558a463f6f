#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace demo {

// The project's name: the source of the errors the program raises itself.
inline constexpr char16_t kProjectName[] = u"BrevantDemo62";

// The program's own version information, as the build wrote it, and where the program runs from.
struct VersionInfo {
    QString productName;
    QString companyName;
    QString legalCopyright;
    int major = 0;
    int minor = 0;
    int revision = 0;
    QString programFile;  // full path of the running executable
};

VersionInfo programVersion();

// The product name, or the executable's name without extension when the product name is empty.
QString AppTitle(const VersionInfo& version = programVersion());
// "6.2.0": major, minor and revision.
QString AppVersionText(const VersionInfo& version = programVersion());
// The folder the executable lives in.
QString programFolder(const VersionInfo& version = programVersion());

// A message box with one OK button. A box without a title of its own shows the program's title.
void MsgBox(QWidget* owner, const QString& text, QMessageBox::Icon icon, const QString& title = {});
void Beep();

// What the user would see and hear from MsgBox and Beep. Tests and the screenshot tour replace
// it, so that nothing waits for a click that never comes.
struct Message {
    QWidget* owner = nullptr;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
};
struct UserFeedback {
    std::function<void(const Message&)> messageBox;
    std::function<void()> beep;
};
// Installs new handlers and returns the previous ones; an empty handler restores the real one.
UserFeedback replaceUserFeedback(UserFeedback feedback);

}  // namespace demo
