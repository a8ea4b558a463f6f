/*
 * Shows a finished report in a modal dialog and makes pictures of the program's windows. showModal
 * builds the dialog, whose menu actions copy the report, save it or open the log, working from the
 * text widget and the options kept at construction. The picture functions don't use a dialog's
 * state: pictureOfWindows yields an image that pngOf can encode or offerToPrinter can print. All
 * of it needs a running QApplication.
 */
#include "brevant/ReportWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>

#include "brevant/LogFolder.h"

namespace brevant {
namespace {

// fromStdString reads the path's bytes as UTF-8.
QString nativePath(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

}  // namespace

ReportWindow::ReportWindow(const QString& report, const Options& options, QWidget* parent)
    : QDialog(parent), text_(new QPlainTextEdit(this)), options_(options) {
    setObjectName("brevantReportWindow");
    setWindowTitle(tr("Error Report"));
    auto* layout = new QVBoxLayout(this);
    // The menu bar is made only when at least one menu is wanted. The shortcuts belong to the
    // menu's actions, so they go when the Options menu is off.
    if (options.optionsMenu || options.logFileMenu) {
        auto* bar = new QMenuBar(this);
        if (options.optionsMenu) {
            QMenu* menu = bar->addMenu(tr("&Options"));
            menu->addAction(tr("&Copy Report"), QKeySequence::Copy, this,
                            &ReportWindow::copyReport);
            menu->addAction(tr("&Save Report As..."), QKeySequence::Save, this,
                            &ReportWindow::saveReport);
        }
        if (options.logFileMenu) {
            QMenu* menu = bar->addMenu(tr("&Log"));
            menu->addAction(tr("&Open Log File"), this, &ReportWindow::openLog);
        }
        layout->setMenuBar(bar);
    }
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Set as plain text, so markup inside a report is shown as written rather than interpreted.
    text_->setPlainText(report);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(720, 480);
}

// Copies the whole report, whatever part of it is selected.
void ReportWindow::copyReport() {
    QApplication::clipboard()->setText(text_->toPlainText());
}

void ReportWindow::saveReport() {
    const QString name =
        QFileDialog::getSaveFileName(this, tr("Save Report"), nativePath(options_.folder),
                                     tr("Text files (*.txt);;All files (*)"));
    // An empty name means the user cancelled.
    if (name.isEmpty()) return;
    // QSaveFile writes to a temporary file and puts it in place only on commit. If opening or
    // writing fails, commit is never reached and a file already at that name keeps its contents.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(text_->toPlainText().toUtf8()) < 0 ||
        !file.commit()) {
        QMessageBox::warning(
            this, windowTitle(),
            tr("Could not save %1: %2").arg(QDir::toNativeSeparators(name), file.errorString()));
    }
}

void ReportWindow::openLog() {
    const auto log = options_.folder / kLogFileName;
    // The empty folder is tested on its own because the joined path would then be just the file
    // name, looked up in the current directory.
    if (options_.folder.empty() || !QFile::exists(nativePath(log))) {
        QMessageBox::information(this, windowTitle(), tr("There is no log file yet."));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(nativePath(log)));
}

void ReportWindow::showModal(const std::string& report, const Options& options) {
    // Without an active window the parent is null and the dialog stands alone. exec runs its own
    // event loop and returns once the dialog is closed, so the window can live on the stack.
    ReportWindow window(QString::fromStdString(report), options, QApplication::activeWindow());
    window.exec();
}

// Stacks the visible top-level windows from top to bottom, leaving out report windows. The canvas
// takes the largest width and the sum of the heights: shots of 800x600 and 400x300 need 800x900.
// With nothing visible the result is a null image.
QImage ReportWindow::pictureOfWindows() {
    QList<QImage> shots;
    int width = 0, height = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qobject_cast<ReportWindow*>(w)) continue;
        shots.push_back(w->grab().toImage());
        width = std::max(width, shots.back().width());
        height += shots.back().height();
    }
    if (shots.isEmpty()) return {};
    QImage picture(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels, and shots narrower than the canvas leave part of it
    // uncovered.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    int y = 0;
    for (const auto& s : shots) {
        painter.drawImage(0, y, s);
        y += s.height();
    }
    return picture;
}

// The buffer writes straight into png. A null picture can't be saved, so it gives an empty array.
QByteArray ReportWindow::pngOf(const QImage& picture) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

void ReportWindow::offerToPrinter(const QImage& picture) {
    QPrinter printer;
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return;
    // Painting starts only after the dialog is accepted, so the chosen printer and page settings
    // apply and cancelling prints nothing.
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    // Fits the picture to the page without distortion, enlarging a small one: 800x900 on a
    // 2000x3000 page is scaled by 2.5 to 2000x2250.
    const QSize size = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.setViewport(page.x(), page.y(), size.width(), size.height());
    // The window maps the picture's own coordinates onto that viewport, so the picture is drawn at
    // 0, 0 without further scaling.
    painter.setWindow(picture.rect());
    painter.drawImage(0, 0, picture);
}

}  // namespace brevant
