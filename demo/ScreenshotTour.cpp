/*
 * Walks the main form through its windows and saves a PNG of each, noting progress on stderr. The
 * entry point builds a short-lived Tour whose run method swaps in message handlers that don't
 * block, shows the form, fills in settings, then presses the form's own buttons and menu items.
 * Each press that opens a modal window goes through captureModal, which hands the picture to save.
 * A missing window or an unwritten file raises one shared failure count, which decides the exit
 * code at the end.
 */
#include "demo/ScreenshotTour.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "demo/AppRoutines.h"
#include "demo/FormLayout.h"
#include "demo/ModalWatch.h"
#include "demo/frmDemo.h"
#include "platform/component/ErrorReporter.h"

namespace demo {
namespace {

constexpr int kSettleMs = 400;

void say(const QString& text) {
    std::fprintf(stderr, "screenshot-tour: %s\n", qPrintable(text));
}

// Lets the windows appear and paint.
void settle(int ms = kSettleMs) {
    QElapsedTimer clock;
    // Events are handled in slices of at most 20 ms, so the clock is checked often and the loop
    // ends soon after the requested time.
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class Tour {
public:
    Tour(platform::ErrorReporter& reporter, const QString& folder)
        : reporter_(reporter), folder_(folder) {}

    // Returns 2 when the folder cannot be made, before any window opens; 1 when at least one
    // picture failed; otherwise 0. A failed picture doesn't stop the ones after it.
    int run() {
        if (!QDir().mkpath(folder_)) {
            say(QStringLiteral("cannot create %1").arg(folder_));
            return 2;
        }
        // A message box would wait for a click that never comes; the tour reads them instead.
        const UserFeedback previous = replaceUserFeedback(
            {[](const Message& m) {
                 say(QStringLiteral("message box \"%1\": %2").arg(m.title, m.text));
             },
             [] {}});

        // Created after the handlers are swapped, so a message raised while the form is being
        // built is printed too.
        frmDemo form(reporter_);
        form.show();
        settle();
        save(form, QStringLiteral("frmDemo.png"));

        fillIn(form);
        captureModal(QStringLiteral("frmCodeViewer.png"),
                     [&] { control<QPushButton>(form, QStringLiteral("cmdCode")).click(); });
        captureModal(QStringLiteral("frmTextFile.png"),
                     [&] { control<QAction>(form, QStringLiteral("mnuHelpDoc")).trigger(); });
        captureModal(QStringLiteral("frmAbout.png"),
                     [&] { control<QAction>(form, QStringLiteral("mnuHelpAbout")).trigger(); });
        if (reporter_.available()) {
            // The option has to be chosen before the click, which acts on the form's state at that
            // moment.
            control<QRadioButton>(form, QStringLiteral("optProcedure(3)")).setChecked(true);
            captureModal(QStringLiteral("ReportWindow.png"), [&] {
                control<QPushButton>(form, QStringLiteral("cmdSimulatorError")).click();
            });
        } else {
            // A note only: the failure count stays as it is, so the tour can still return 0.
            say(QStringLiteral(
                "the error-report component cannot be created: no ReportWindow.png"));
        }
        replaceUserFeedback(previous);
        return failures_ == 0 ? 0 : 1;
    }

private:
    // Settings that show in the setup text and in the report.
    void fillIn(frmDemo& form) {
        for (const char* name :
             {"chkCallStack", "chkSysInfo", "chkMemInfo", "chkOptionsMenu", "chkLogFileMenu"}) {
            control<QCheckBox>(form, QString::fromLatin1(name)).setChecked(true);
        }
        control<QPlainTextEdit>(form, QStringLiteral("txtCustomInfo"))
            .setPlainText(QStringLiteral("Screenshot tour"));
        // The folder is temporary and is deleted with the Tour, so log files written there don't
        // outlast the run.
        control<QLineEdit>(form, QStringLiteral("txtLogPath")).setText(logFolder_.path() + u'/');
        control<QLineEdit>(form, QStringLiteral("txtLogSizeMax"))
            .setText(QStringLiteral("1048576"));
    }

    void save(QWidget& window, const QString& name) {
        const QString path = QDir(folder_).filePath(name);
        // The grab renders the widget without its window frame. The size printed is in logical
        // pixels: at a device pixel ratio of 2, a window reported as 400 x 300 gives an 800 x 600
        // picture.
        if (window.grab().save(path, "PNG")) {
            say(QStringLiteral("saved %1 (%2 x %3)")
                    .arg(path)
                    .arg(window.width())
                    .arg(window.height()));
        } else {
            say(QStringLiteral("could not save %1").arg(path));
            ++failures_;
        }
    }

    // Runs a step that shows a modal window: once the window is up, its picture is saved and it
    // is closed, which lets the step return.
    void captureModal(const QString& name, const std::function<void()>& step) {
        const bool appeared = withModal(step, [&](QWidget& modal) {
            // Without a window manager nobody maximises a window that asks for it.
            if (modal.windowState() & Qt::WindowMaximized) {
                modal.setGeometry(modal.screen()->availableGeometry());
            }
            // Comes after the geometry change, so the window is laid out and painted at its new
            // size before the grab.
            settle();
            save(modal, name);
        });
        if (!appeared) {
            say(QStringLiteral("no window appeared for %1").arg(name));
            ++failures_;
        }
    }

    platform::ErrorReporter& reporter_;
    QString folder_;
    QTemporaryDir logFolder_;
    int failures_ = 0;
};

}  // namespace

int runScreenshotTour(platform::ErrorReporter& reporter, const QString& folder) {
    return Tour(reporter, folder).run();
}

}  // namespace demo
