#pragma once

#include <filesystem>
#include <string>

#include <QDialog>

class QPlainTextEdit;

namespace brevant {

// The modal window that shows a report in a Qt GUI program.
class ReportWindow final : public QDialog {
    Q_OBJECT
public:
    struct Options {
        bool optionsMenu = false;      // a menu to copy and save the report
        bool logFileMenu = false;      // an item that opens the log
        bool screenshotSave = false;   // a picture of the program's windows into the folder
        bool screenshotPrint = false;  // that picture offered to the print dialog
        std::filesystem::path folder;  // LogPath
    };

    ReportWindow(const QString& report, const Options& options, QWidget* parent = nullptr);

    static void showModal(const std::string& report, const Options& options);
    // Takes the picture of the program's windows before the report window covers them.
    static void captureAndOffer(const Options& options);

private:
    void copyReport();
    void saveReport();
    void openLog();

    QPlainTextEdit* text_;
    Options options_;
};

}  // namespace brevant
