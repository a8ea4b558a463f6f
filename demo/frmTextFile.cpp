/*
 * Fills the shared viewer window with a text file, given by setPathname() before showModal(),
 * which loads and then runs the dialog.
 */
#include "demo/frmTextFile.h"

#include <QPlainTextEdit>
#include <string_view>

#include "demo/MouseRoutines.h"
#include "demo/TextBoxRoutines.h"
#include "platform/component/FailureGuard.h"

namespace demo {
namespace {

constexpr std::u16string_view kModule = u"frmTextFile";

// clang-format off
// The form as designed: left, top, width, height in twips.
constexpr ControlLayout kLayout[] = {
    {"Text1", ControlKind::MultiLineTextBox, nullptr, 120, 120, 6975, 3612},
    {"cmdOK", ControlKind::Button, nullptr, 3077, 3840, 1095, 375, "OK", "Closes the form"},
};
// clang-format on
constexpr QSize kDesignSize(7248, 4308);
constexpr ViewerStyle kStyle{.minimisable = true, .wrapLines = true, .whiteBackground = true};

}  // namespace

frmTextFile::frmTextFile(platform::ErrorReporter& reporter, QWidget* parent)
    : ViewerForm(kLayout, kDesignSize, kStyle, parent), reporter_(reporter) {
    setObjectName(QStringLiteral("frmTextFile"));
}

void frmTextFile::load() {
    // Lives until load() returns, so it also spans the reporting of a failure.
    const BusyPointer busy;
    platform::reportFailures(reporter_, kModule, u"Form_Load", [&] {
        setTabStops();
        setWindowTitle(pathname_);
        // If reading fails, the tab stops and title are already set but the window is not
        // maximised.
        LoadTextFileInto(pathname_, text1());
        setWindowState(windowState() | Qt::WindowMaximized);
    });
}

int frmTextFile::showModal() {
    // A reported load failure does not stop the form from being shown.
    load();
    return exec();
}

}  // namespace demo
