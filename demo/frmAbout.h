#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

#include "demo/AppRoutines.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace demo {

// The about box: title, version with the program file's date, company, copyright, an optional
// warning text, and a button that starts the system's information tool.
class frmAbout final : public QDialog {
    Q_OBJECT

public:
    explicit frmAbout(VersionInfo version = programVersion(), QWidget* parent = nullptr);

    QPixmap AppIcon() const { return appIcon_; }
    void setAppIcon(const QPixmap& icon) { appIcon_ = icon; }
    bool AppIconBorder() const { return appIconBorder_; }
    void setAppIconBorder(bool border) { appIconBorder_ = border; }
    QString CopyrightWarning() const { return copyrightWarning_; }
    void setCopyrightWarning(const QString& text) { copyrightWarning_ = text; }

    // The form's load step; fails when the program file's date cannot be read. showModal() runs
    // it before showing the form.
    void load();
    int showModal();

private:
    void showWarning();
    void closeUpEmptyLines();
    void startSystemInfo();

    VersionInfo version_;
    QPixmap appIcon_;
    bool appIconBorder_ = true;
    QString copyrightWarning_;
};

// The first system-information program found on the PATH, or the empty text.
QString findSystemInfoTool();

}  // namespace demo
