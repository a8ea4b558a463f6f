/*
 * Checks the two text viewers, one for source text handed to it and one for a file, and the
 * arithmetic that lays out their controls. resizedViewer computes a new geometry from the old one
 * and the window's size, all in twips, so it is tested with plain numbers; a shown form is then
 * resized to see the same steps in pixels. A viewer gets its text or path first and load() fills
 * the window from it. The file viewer also takes an ErrorReporter, because its load() reports a
 * failure instead of throwing it.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include "demo/FormLayout.h"
#include "demo/ViewerForm.h"
#include "demo/frmCodeViewer.h"
#include "demo/frmTextFile.h"
#include "demo/tests/DemoTestSupport.h"
#include "platform/component/ErrorReporter.h"
#include "platform/testing/RecordingErrorReport.h"

namespace demo {
namespace {

using platform::testing::RecordingErrorReport;
using testing::kId;

TEST(CodeViewer, ShowsTheTextReadOnlyInAFixedPitchFontWithTabsTwoCharactersWide) {
    frmCodeViewer viewer;
    viewer.setText(QStringLiteral("Sub A()\r\n\tx = 1\r\nEnd Sub\r\n"));
    viewer.load();
    const QPlainTextEdit& box = viewer.text1();
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Source Code"));
    // The box holds each CR LF pair as a single line end, so the text comes back with plain
    // newlines.
    EXPECT_EQ(box.toPlainText(), QStringLiteral("Sub A()\n\tx = 1\nEnd Sub\n"));
    EXPECT_TRUE(box.isReadOnly());
    EXPECT_EQ(box.lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(QFontInfo(box.font()).fixedPitch());
    EXPECT_DOUBLE_EQ(box.tabStopDistance(), 2 * QFontMetricsF(box.font()).averageCharWidth());
    EXPECT_TRUE(viewer.cmdOK().isDefault());
    EXPECT_EQ(viewer.cmdCopy().toolTip(),
              QStringLiteral("Copies the above source code to the Windows clipboard"));
}

TEST(CodeViewer, CopiesTheSelectionOrElseEverything) {
    frmCodeViewer viewer;
    viewer.setText(QStringLiteral("first line\r\nsecond line\r\n"));
    viewer.load();
    QClipboard& clipboard = *QGuiApplication::clipboard();
    // Old content on the clipboard, so that a button that copied nothing would be noticed.
    clipboard.setText(QStringLiteral("stale"));
    viewer.cmdCopy().click();
    EXPECT_EQ(clipboard.text(), QStringLiteral("first line\nsecond line\n"));

    QTextCursor cursor = viewer.text1().textCursor();
    // The line end counts as one position: 6 to 10 is "line", then the break, and 11 to 16 is
    // "secon". It must arrive as a newline, not as the paragraph separator a cursor's
    // selectedText() uses.
    cursor.setPosition(6);
    cursor.setPosition(16, QTextCursor::KeepAnchor);
    viewer.text1().setTextCursor(cursor);
    viewer.cmdCopy().click();
    EXPECT_EQ(clipboard.text(), QStringLiteral("line\nsecon"));
}

// Twips throughout. The code viewer at about its design size, with the frame a window manager
// adds: outer width 7350, inner 7230 x 4435.
TEST(ViewerResizing, StepsPlaceTheControlsAtTheDesignSize) {
    const ViewerGeometry start{
        {128, 120, 1000, 1000}, QRect(128, 3360, 500, 375), {0, 0, 1095, 375}};
    // The text's width comes from the outer width, 7350 - 375 = 6975; the rest goes by the inner
    // size. OK stands at 4435 - 475 = 3960, centred at (7230 - 1095) / 2 = 3067, Copy another 475
    // higher at 3485, and the text is 3485 - 200 = 3285 high.
    const ViewerGeometry after = resizedViewer(start, 7350, 7230, 4435);
    EXPECT_EQ(after.text, QRect(128, 120, 6975, 3285));
    EXPECT_EQ(after.copy, QRect(128, 3485, 6975, 375));
    EXPECT_EQ(after.ok, QRect(3067, 3960, 1095, 375));

    // No copy button here, so the text may reach down to 200 twips less than OK's top: 8525 - 200
    // = 8325.
    const ViewerGeometry textFile{{120, 120, 6975, 3612}, std::nullopt, {3077, 3840, 1095, 375}};
    const ViewerGeometry grown = resizedViewer(textFile, 15000, 14880, 9000);
    EXPECT_EQ(grown.text, QRect(120, 120, 14625, 9000 - 475 - 200));
    EXPECT_EQ(grown.ok, QRect(6892, 8525, 1095, 375));
}

TEST(ViewerResizing, TooSmallKeepsTheLastValidSizesAndTheButtonsCentred) {
    const ViewerGeometry start{
        {128, 120, 6975, 3285}, QRect(128, 3485, 6975, 375), {3067, 3960, 1095, 375}};
    // Only sizes are held back. Positions are still set, even negative ones: OK goes to -457 and
    // 425, and Copy to a top of -50.
    const ViewerGeometry after = resizedViewer(start, 300, 180, 900);
    EXPECT_EQ(after.text.size(), QSize(6975, 3285)) << "width 300 - 375 and height -250 skipped";
    EXPECT_EQ(after.copy->width(), 6975);
    EXPECT_EQ(after.ok.topLeft(), QPoint((180 - 1095) / 2, 900 - 475));
    EXPECT_EQ(after.copy->top(), 900 - 475 - 475);

    const ViewerGeometry textFile{{120, 120, 6975, 3612}, std::nullopt, {3077, 3840, 1095, 375}};
    // Width and height are judged apart: 7000 - 375 = 6625 is taken, while 600 - 475 - 200 = -75
    // is skipped and the height stays 3612.
    EXPECT_EQ(resizedViewer(textFile, 7000, 6880, 600).text, QRect(120, 120, 6625, 3612));
}

TEST(ViewerResizing, TheFormAppliesTheStepsOnEveryResize) {
    frmCodeViewer viewer;
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    viewer.resize(600, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.width() == 600; }));
    QTest::qWait(20);
    const int outer = viewer.frameGeometry().width();
    EXPECT_EQ(viewer.text1().width(), twipsToPixels(pixelsToTwips(outer) - 375));
    EXPECT_NEAR(viewer.cmdOK().geometry().center().x(), 300, 1);
    // OK's top is 475 twips above the bottom and the button 375 high, which leaves 100 below it.
    // The last 1 is there because QRect::bottom() is the last row inside the rectangle.
    EXPECT_EQ(viewer.cmdOK().geometry().bottom(), 400 - twipsToPixels(100) - 1);
    EXPECT_EQ(viewer.cmdCopy().width(), viewer.text1().width());
    EXPECT_LT(viewer.text1().geometry().bottom(), viewer.cmdCopy().y());
}

class TextFileViewer : public ::testing::Test {
protected:
    ~TextFileViewer() override { platform::unregisterInProcess(kId); }
    void SetUp() override {
        // The component is given the error record before any viewer runs, as ApplySettings also
        // does near its start.
        reporter.put("ErrObject",
                     platform::Variant(platform::ObjectRef(reporter.errorRecordObject())));
    }
    testing::ProgramFolder folder;
    std::shared_ptr<RecordingErrorReport::Journal> journal = RecordingErrorReport::install(kId);
    platform::ErrorReporter reporter{kId};
};

TEST_F(TextFileViewer, ShowsTheFileMaximisedWithItsPathAsTitle) {
    const QString path = folder.file(QStringLiteral("Brevant62.txt"));
    // Replaces the help text the folder was made with, so that tabs are shown as well.
    folder.write(QStringLiteral("Brevant62.txt"), QByteArray("A\tB\n").repeated(3));
    frmTextFile viewer(reporter);
    viewer.setPathname(path);
    viewer.load();
    EXPECT_EQ(viewer.windowTitle(), path);
    EXPECT_EQ(viewer.text1().toPlainText(), QStringLiteral("A\tB\nA\tB\nA\tB\n"));
    EXPECT_TRUE(viewer.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(viewer.text1().lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_DOUBLE_EQ(viewer.text1().tabStopDistance(),
                     2 * QFontMetricsF(viewer.text1().font()).averageCharWidth());
    EXPECT_TRUE(journal->reports.empty());
}

TEST_F(TextFileViewer, AFailureWhileLoadingIsReportedAndWhatWasDoneStays) {
    const QString path = folder.file(QStringLiteral("gone.txt"));
    frmTextFile viewer(reporter);
    viewer.setPathname(path);
    viewer.load();
    // load() returned normally although the file is missing, and the error went to the component
    // once, with the place it happened.
    ASSERT_EQ(journal->reports.size(), 1u);
    EXPECT_EQ(journal->reports[0].callStack,
              (std::vector<RecordingErrorReport::Location>{{u"frmTextFile", u"Form_Load"}}));
    EXPECT_EQ(journal->reports[0].number, 53);
    // The title is set before the file is read and the window maximised after it, so a failed read
    // keeps the first and never gets to the second.
    EXPECT_EQ(viewer.windowTitle(), path);
    EXPECT_TRUE(viewer.text1().toPlainText().isEmpty());
    EXPECT_FALSE(viewer.windowState() & Qt::WindowMaximized);
}

}  // namespace
}  // namespace demo
