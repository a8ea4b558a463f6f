/*
 * Shows a stored text in a modal window and copies the selected part of it, or all of it, to the
 * clipboard. ViewerForm builds the window from the layout and style given here. setText() only
 * stores the text, and load() puts it into the box, so it must be called before showModal().
 */
#include "demo/frmCodeViewer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include "demo/MouseRoutines.h"

namespace demo {
namespace {

// clang-format off
// The form as designed: left, top, width, height in twips.
constexpr ControlLayout kLayout[] = {
    {"Text1", ControlKind::MultiLineTextBox, nullptr, 128, 120, 6975, 3135},
    {"cmdCopy", ControlKind::Button, nullptr, 128, 3360, 6975, 375, "&Copy to Clipboard",
     "Copies the above source code to the Windows clipboard"},
    {"cmdOK", ControlKind::Button, nullptr, 3068, 3960, 1095, 375, "OK", "Closes the form"},
};
// clang-format on
constexpr QSize kDesignSize(7224, 4392);
constexpr ViewerStyle kStyle{.minimisable = false, .wrapLines = false, .whiteBackground = false};

}  // namespace

// The base class comes first in the initialisation, and the lookup of cmdCopy relies on that: the
// button must already exist when it is searched for.
frmCodeViewer::frmCodeViewer(QWidget* parent)
    : ViewerForm(kLayout, kDesignSize, kStyle, parent),
      cmdCopy_(&control<QPushButton>(*this, QStringLiteral("cmdCopy"))) {
    setObjectName(QStringLiteral("frmCodeViewer"));
    setWindowTitle(QStringLiteral("Source Code"));
    connect(cmdCopy_, &QPushButton::clicked, this, &frmCodeViewer::copyToClipboard);
}

void frmCodeViewer::load() {
    const BusyPointer busy;
    setTabStops();
    text1().setPlainText(text_);
}

int frmCodeViewer::showModal() {
    load();
    return exec();
}

void frmCodeViewer::copyToClipboard() {
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.clear();
    // The fragment's toPlainText() gives ordinary newlines, where selectedText() would put U+2029
    // between paragraphs and spoil pasted source code.
    const QTextCursor cursor = text1().textCursor();
    clipboard.setText(cursor.hasSelection() ? cursor.selection().toPlainText()
                                            : text1().toPlainText());
}

}  // namespace demo
