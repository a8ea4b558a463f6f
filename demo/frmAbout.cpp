/*
 * Builds a fixed-size dialog from a table in twips, fills it from a VersionInfo and closes the
 * gaps that empty texts leave. The constructor makes the controls and sets their lasting looks;
 * load() then puts in the texts and the picture, calls showWarning() and ends with
 * closeUpEmptyLines(). The icon, border and warning setters only store their values, so they must
 * be called before load() or showModal(). One instance is meant for one load(), because the
 * closing-up moves controls from where they stand. Controls are found by their names in kLayout,
 * so a name changed there must change in the lookups too.
 */
#include "demo/frmAbout.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <cerrno>

#include "demo/FormLayout.h"
#include "demo/MouseRoutines.h"
#include "demo/ProgramIcon.h"
#include "demo/TextBoxRoutines.h"
#include "platform/component/Error.h"

namespace demo {
namespace {

// clang-format off
// The form as designed: left, top, width, height in twips. The two lines together draw an
// engraved rule: the white one below, the grey one over its upper half.
constexpr ControlLayout kLayout[] = {
    {"Image1", ControlKind::Picture, nullptr, 240, 240, 432, 432},
    {"lblAppName", ControlKind::Label, nullptr, 960, 216, 3972, 240},
    {"lblVersion", ControlKind::Label, nullptr, 960, 480, 3972, 216},
    {"lblCompanyName", ControlKind::Label, nullptr, 960, 696, 3972, 216},
    {"lblCopyright", ControlKind::Label, nullptr, 960, 912, 3972, 216},
    {"Line1(0)", ControlKind::Line, nullptr, 120, 1309, 4925, 30},
    {"Line1(1)", ControlKind::Line, nullptr, 120, 1309, 4925, 15},
    {"Frame1", ControlKind::Container, nullptr, 120, 1320, 3492, 972},
    {"txtWarning", ControlKind::MultiLineTextBox, "Frame1", 0, 120, 3495, 735},
    {"cmdOK", ControlKind::Button, nullptr, 3720, 1440, 1332, 345, "OK"},
    {"cmdSysInfo", ControlKind::Button, nullptr, 3720, 1844, 1332, 345, "&System Info..."},
};

// Programs that show the system's hardware and software, most detailed first.
constexpr const char* kSystemInfoTools[] = {
    "hardinfo", "hardinfo2", "gnome-system-monitor", "kinfocenter",
};
// clang-format on

constexpr QSize kDesignSize(5124, 2256);
constexpr qreal kLabelPoints = 9.6;
const QString kLabels[] = {QStringLiteral("lblAppName"), QStringLiteral("lblVersion"),
                           QStringLiteral("lblCompanyName"), QStringLiteral("lblCopyright")};

QFont labelFont() {
    QFont font = formFont(kLabelPoints);
    font.setBold(true);
    return font;
}

// Changes one role in a copy of the widget's own palette and sets it back, so that the other roles
// keep their colours.
void colour(QWidget& w, QPalette::ColorRole role, const QColor& c) {
    QPalette palette = w.palette();
    palette.setColor(role, c);
    w.setPalette(palette);
}

// The program file's last change, in the locale's general date format.
QString modifiedText(const QString& programFile) {
    // Works on the path as UTF-8 and throws instead of giving an empty date, which makes load()
    // fail when the file cannot be examined.
    const std::string path = programFile.toStdString();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        throw platform::Error::fromErrno(errno, programFile.toStdU16String());
    }
    // Whole seconds only; the nanoseconds of the file time are dropped. The result is in local
    // time.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    return QLocale().toString(modified, QLocale::ShortFormat);
}

}  // namespace

frmAbout::frmAbout(VersionInfo version, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      version_(std::move(version)) {
    setObjectName(QStringLiteral("frmAbout"));
    setFont(formFont());
    // Must come before the first control<>() lookup below, which needs the named children to
    // exist.
    buildControls(*this, kLayout);
    setWindowIcon(programIcon());
    setFixedSize(twipsToPixels(kDesignSize.width()), twipsToPixels(kDesignSize.height()));
    centreOnScreen(*this);

    for (const QString& name : kLabels) {
        auto& label = control<QLabel>(*this, name);
        label.setFont(labelFont());
        label.setTextFormat(Qt::PlainText);  // an "&" in a company name stays an "&"
        colour(label, QPalette::WindowText, Qt::black);
    }
    colour(control<QWidget>(*this, QStringLiteral("Line1(0)")), QPalette::Window, Qt::white);
    colour(control<QWidget>(*this, QStringLiteral("Line1(1)")), QPalette::Window,
           QColor(128, 128, 128));

    auto& warning = control<QPlainTextEdit>(*this, QStringLiteral("txtWarning"));
    warning.setFrameShape(QFrame::NoFrame);
    warning.setReadOnly(true);
    warning.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Off to begin with; showWarning() turns this one on if the text is too long for the box.
    warning.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box takes the button colour as its background, so the warning reads as a part of the
    // dialog and not as an input field.
    colour(warning, QPalette::Base, warning.palette().color(QPalette::Button));

    auto& ok = control<QPushButton>(*this, QStringLiteral("cmdOK"));
    ok.setDefault(true);  // Enter; Esc closes the dialog as well
    connect(&ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(&control<QPushButton>(*this, QStringLiteral("cmdSysInfo")), &QPushButton::clicked, this,
            &frmAbout::startSystemInfo);
}

void frmAbout::load() {
    // Lives until load() ends, also when modifiedText() throws, so it is gone before showModal()
    // enters exec().
    const BusyPointer busy;
    const QString title = AppTitle(version_);
    setWindowTitle(QStringLiteral("About ") + title);
    control<QLabel>(*this, QStringLiteral("lblAppName")).setText(title);
    control<QLabel>(*this, QStringLiteral("lblVersion"))
        .setText(QStringLiteral("Version ") + AppVersionText(version_) + QStringLiteral(" - ") +
                 modifiedText(version_.programFile));
    control<QLabel>(*this, QStringLiteral("lblCompanyName")).setText(version_.companyName);
    control<QLabel>(*this, QStringLiteral("lblCopyright")).setText(version_.legalCopyright);
    showWarning();

    auto& image = control<QLabel>(*this, QStringLiteral("Image1"));
    // A null icon means that none was set; the program's own picture is then made to the width of
    // the control.
    image.setPixmap(appIcon_.isNull() ? programPicture(image.width()) : appIcon_);
    image.setAlignment(Qt::AlignCenter);
    // Box with a plain shadow and a width of 1 draws a single flat line around the picture.
    image.setFrameShape(appIconBorder_ ? QFrame::Box : QFrame::NoFrame);
    image.setFrameShadow(QFrame::Plain);
    image.setLineWidth(1);

    closeUpEmptyLines();
}

// A failure in load() leaves through here before the dialog is shown. Otherwise the result is that
// of exec(): Accepted for OK, Rejected for Esc or the close button.
int frmAbout::showModal() {
    load();
    return exec();
}

void frmAbout::showWarning() {
    auto& warning = control<QPlainTextEdit>(*this, QStringLiteral("txtWarning"));
    if (copyrightWarning_.isEmpty()) {
        // Only the text box goes; Frame1 stays and the dialog keeps its height.
        warning.hide();
        return;
    }
    warning.setPlainText(copyrightWarning_);
    // Counted after the text is in, because the count is taken from the control. With 7 lines and
    // room for 4, the scroll bar appears; with 3 lines it stays off.
    const bool overflows = TextLineCount(warning) > VisibleLineCount(warning);
    warning.setVerticalScrollBarPolicy(overflows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // A text that overflows can take the focus and be scrolled by keyboard; one that fits is
    // passed over by Tab.
    warning.setFocusPolicy(overflows ? Qt::StrongFocus : Qt::NoFocus);
}

// Moves what is below an empty company name or copyright text up into its place.
void frmAbout::closeUpEmptyLines() {
    const auto& company = control<QLabel>(*this, QStringLiteral("lblCompanyName"));
    auto& copyright = control<QLabel>(*this, QStringLiteral("lblCopyright"));
    const int h = company.text().isEmpty() ? company.height() : 0;
    const int b = h + (copyright.text().isEmpty() ? copyright.height() : 0);
    if (b <= 0) return;
    copyright.move(copyright.x(), copyright.y() - h);
    // Each top-level control below the labels must be listed here. txtWarning is a child of Frame1
    // and moves with it, so naming it too would shift it twice.
    for (const char* name : {"Line1(0)", "Line1(1)", "Frame1", "cmdOK", "cmdSysInfo"}) {
        auto& w = control<QWidget>(*this, QString::fromLatin1(name));
        // The move is relative to the present position, so a second run with the same empty texts
        // would shift everything again.
        w.move(w.x(), w.y() - b);
    }
    setFixedHeight(height() - b);
}

void frmAbout::startSystemInfo() {
    const QString tool = findSystemInfoTool();
    // A tool that is not installed and one that does not start give the same message. Being
    // detached, the tool keeps running after this dialog and the program have closed.
    if (tool.isEmpty() || !QProcess::startDetached(tool, {})) {
        MsgBox(this, QStringLiteral("System Information is unavailable at this time."),
               QMessageBox::Warning, AppTitle(version_));
    }
}

QString findSystemInfoTool() {
    for (const char* name : kSystemInfoTools) {
        // Gives the full path of the executable or an empty string. The table's order decides:
        // with both "hardinfo" and "kinfocenter" installed, "hardinfo" is returned.
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return {};
}

}  // namespace demo
