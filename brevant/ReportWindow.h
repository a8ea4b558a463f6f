#pragma once

#include <filesystem>
#include <string>

#include <QByteArray>
#include <QDialog>
#include <QImage>

class QPlainTextEdit;

namespace brevant {

// The modal window that shows a report in a Qt GUI program.
class ReportWindow final : public QDialog {
    Q_OBJECT
public:
    struct Options {
        bool optionsMenu = false;      // a menu to copy and save the report
        bool logFileMenu = false;      // an item that opens the log
        std::filesystem::path folder;  // LogPath
    };

    ReportWindow(const QString& report, const Options& options, QWidget* parent = nullptr);

    static void showModal(const std::string& report, const Options& options);

    // The program's visible windows, one below the other (null when none is shown); taken
    // before the report window covers them.
    static QImage pictureOfWindows();
    static QByteArray pngOf(const QImage& picture);
    // The print dialog with the picture; cancelling prints nothing.
    static void offerToPrinter(const QImage& picture);

private:
    void copyReport();
    void saveReport();
    void openLog();

    QPlainTextEdit* text_;
    Options options_;
};

}  // namespace brevant
