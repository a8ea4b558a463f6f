/*
 * Builds the program's VersionInfo from build constants, derives display texts from it, and routes
 * messages and beeps. MsgBox and Beep consult one UserFeedback object that lives in a
 * function-local static; an empty handler there means the real box or sound. Tests swap that
 * object and can put the returned one back later.
 */
#include "demo/AppRoutines.h"

#include <QApplication>
#include <QFileInfo>

#include "demo/BuildInfo.h"

namespace demo {
namespace {

void showMessageBox(const Message& m) {
    QMessageBox box(m.icon, m.title, m.text, QMessageBox::Ok, m.owner);
    box.exec();
}

UserFeedback& feedback() {
    static UserFeedback current;
    return current;
}

}  // namespace

VersionInfo programVersion() {
    return {QString::fromUtf8(build::kProductName),
            QString::fromUtf8(build::kCompanyName),
            QString::fromUtf8(build::kLegalCopyright),
            build::kVersionMajor,
            build::kVersionMinor,
            build::kVersionRevision,
            QCoreApplication::applicationFilePath()};
}

QString AppTitle(const VersionInfo& version) {
    if (!version.productName.isEmpty()) return version.productName;
    // Drops just the last suffix: "/opt/demo.v6.exe" gives "demo.v6".
    return QFileInfo(version.programFile).completeBaseName();
}

QString AppVersionText(const VersionInfo& version) {
    return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.revision);
}

QString programFolder(const VersionInfo& version) {
    return QFileInfo(version.programFile).absolutePath();
}

void MsgBox(QWidget* owner, const QString& text, QMessageBox::Icon icon, const QString& title) {
    // The fallback title is settled before the handler is chosen, so a replacement handler
    // receives the title a user would have seen.
    const Message m{owner, text, icon, title.isEmpty() ? AppTitle() : title};
    if (feedback().messageBox) {
        feedback().messageBox(m);
    } else {
        showMessageBox(m);
    }
}

void Beep() {
    if (feedback().beep) {
        feedback().beep();
    } else {
        QApplication::beep();
    }
}

UserFeedback replaceUserFeedback(UserFeedback next) {
    return std::exchange(feedback(), std::move(next));
}

}  // namespace demo
