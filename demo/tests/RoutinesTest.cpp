#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include "demo/AppRoutines.h"
#include "demo/FileRoutines.h"
#include "demo/FormLayout.h"
#include "demo/OptionButtonRoutines.h"
#include "demo/TextBoxRoutines.h"
#include "demo/tests/DemoTestSupport.h"
#include "demo/tests/ScratchDir.h"
#include "platform/component/Error.h"
#include "platform/testing/RaisesError.h"

namespace demo {
namespace {

using testing::FeedbackRecorder;

TEST(AppRoutines, TitleAndVersionComeFromTheVersionInformation) {
    const VersionInfo built = programVersion();
    EXPECT_EQ(built.productName, QStringLiteral("Brevant Demo"));
    EXPECT_EQ(AppTitle(built), QStringLiteral("Brevant Demo"));
    EXPECT_EQ(AppVersionText(built), QStringLiteral("6.2.0"));
    EXPECT_FALSE(built.companyName.isEmpty());
    EXPECT_FALSE(built.legalCopyright.isEmpty());

    // Filled by position: three empty texts, the three version numbers, then the program file.
    // Without a product name the title falls back to the file's name less its last extension, so
    // only ".bin" goes and the dot inside the name stays.
    VersionInfo unnamed{{}, {}, {}, 10, 0, 31, QStringLiteral("/opt/demo/Brevant.Demo.bin")};
    EXPECT_EQ(AppTitle(unnamed), QStringLiteral("Brevant.Demo"));
    EXPECT_EQ(AppVersionText(unnamed), QStringLiteral("10.0.31"));
    EXPECT_EQ(programFolder(unnamed), QStringLiteral("/opt/demo"));
}

TEST(FileRoutines, EnsureTrailingSeparator) {
    EXPECT_EQ(EnsureTrailingSeparator(QStringLiteral("/var/log")), QStringLiteral("/var/log/"));
    EXPECT_EQ(EnsureTrailingSeparator(QStringLiteral("/var/log/")), QStringLiteral("/var/log/"));
    // An empty path becomes the root folder. In the next case the backslash does not count as a
    // separator, so a slash is added after it.
    EXPECT_EQ(EnsureTrailingSeparator(QString()), QStringLiteral("/"));
    EXPECT_EQ(EnsureTrailingSeparator(QStringLiteral("C:\\Logs\\")), QStringLiteral("C:\\Logs\\/"));
}

class PathChecks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("logs/sub")));
        QFile file(root.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString at(const QString& relative) const { return root.filePath(relative); }
    testing::ScratchDir root{"root"};
};

TEST_F(PathChecks, IsValidFolderPath) {
    // logs/sub exists, so only the doubled slash can make "logs//sub" fail. at() gives an absolute
    // path, so one more slash in front doubles it at the start, where it is let through. A file is
    // refused with or without a slash after its name.
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        {at(QStringLiteral("logs")), true},
        {at(QStringLiteral("logs/")), true},
        {at(QStringLiteral("notes.txt")), false},
        {at(QStringLiteral("notes.txt/")), false},
        {at(QStringLiteral("missing")), false},
        {at(QStringLiteral("logs//sub")), false},   // doubled after the start, though it exists
        {u'/' + at(QStringLiteral("logs")), true},  // doubled at the start: tested as usual
        {QStringLiteral("//no-such-folder-here"), false},
        {QString(), true},  // the root folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidFolderPath(c.text), c.valid) << c.text.toStdString();
}

TEST_F(PathChecks, IsExistingFileIsFalseForFolders) {
    EXPECT_TRUE(IsExistingFile(at(QStringLiteral("notes.txt"))));
    EXPECT_FALSE(IsExistingFile(at(QStringLiteral("logs"))));
    EXPECT_FALSE(IsExistingFile(at(QStringLiteral("missing.txt"))));
    // An empty text names no file, whereas IsValidFolderPath takes it for the root.
    EXPECT_FALSE(IsExistingFile(QString()));
}

TEST(FileRoutines, BrowseForFolderPathOffersFoldersAndAddsTheSeparator) {
    testing::ScratchDir root{"root"};
    QWidget owner;
    QString picked = QStringLiteral("x");
    const bool opened = testing::withModal(
        [&] { picked = BrowseForFolderPath(&owner, QStringLiteral("Please select a folder:")); },
        [&](QWidget& modal) {
            auto* dialog = qobject_cast<QFileDialog*>(&modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Please select a folder:"));
            EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
            testing::chooseFolder(*dialog, root.path());
        });
    EXPECT_TRUE(opened);
    EXPECT_EQ(picked, root.path() + u'/');

    testing::withModal([&] { picked = BrowseForFolderPath(&owner, QString()); });
    EXPECT_EQ(picked, QString()) << "cancelled";
}

TEST(OptionButtonRoutines, SelectedOptionIndexIsTheFormsIndexNotTheScreenOrder) {
    QWidget form;
    QButtonGroup group;
    // Creation order differs from the indexes on purpose. A routine that counted positions would
    // answer 2 for the button with index 3, and 3 for the one with index 1.
    const int indexesOnScreen[] = {2, 0, 3, 1};
    QRadioButton* byIndex[4] = {};
    for (const int index : indexesOnScreen) {
        byIndex[index] = new QRadioButton(&form);
        group.addButton(byIndex[index], index);
    }
    // With no button checked the answer is -1, which no index here uses.
    EXPECT_EQ(SelectedOptionIndex(group), -1);
    byIndex[3]->setChecked(true);
    EXPECT_EQ(SelectedOptionIndex(group), 3);
    // The group is exclusive, as a QButtonGroup is by default, so checking this button unchecks
    // the one with index 3.
    byIndex[1]->setChecked(true);
    EXPECT_EQ(SelectedOptionIndex(group), 1);
}

// Fifteen twips make one pixel, rounded to the nearest: 5412 / 15 = 360.8 gives 361. A rectangle's
// size is the difference of its rounded edges: the right edge 2652 gives 177 and the left 120
// gives 8, so the width is 169.
TEST(FormLayout, TwipsBecomePixelsEdgeByEdge) {
    EXPECT_EQ(twipsToPixels(1440), 96);
    EXPECT_EQ(twipsToPixels(5412), 361);
    // 120 + 2532 ends where the next frame (2760) starts less 108 twips: 7 pixels.
    EXPECT_EQ(twipsToPixels(QRect(120, 120, 2532, 1332)), QRect(8, 8, 169, 89));
    EXPECT_EQ(twipsToPixels(QRect(2760, 120, 2532, 1332)).left(), 184);
}

// The key filter, as a table: text already in the box, key, options, accepted.
TEST(TextBoxRoutines, NumericKeyTable) {
    const NumericOptions off;
    const NumericOptions all{true, true, true, true};
    // The decision sees the text, the key and the options but not the caret, so a sign in the
    // wrong place is left to the scan of the whole text. A sign or point is refused once the box
    // holds one, as '.' is with "1.5". The codes 8, 3, 22 and 24 pass even with every option off,
    // while 1 and 13 do not, and a negative key is refused with every option on.
    const struct {
        const char* text;
        std::int16_t key;
        NumericOptions options;
        bool accepted;
    } cases[] = {
        {"", '5', off, true},     {"12", '0', off, true},
        {"12", '9', off, true},   {"12", '.', off, false},
        {"12", 'a', off, false},  {"12", ' ', off, false},
        {"12", 8, off, true},     {"12", 3, off, true},
        {"12", 22, off, true},    {"12", 24, off, true},
        {"12", 1, off, false},    {"12", 13, off, false},
        {"", '$', off, false},    {"", '$', all, true},
        {"$1", '$', all, false},  {"", '+', all, true},
        {"+1", '+', all, false},  {"", '+', off, false},
        {"", '-', all, true},     {"-1", '-', all, false},
        {"", '-', off, false},    {"1", '.', all, true},
        {"1.5", '.', all, false}, {"1", '.', {false, true, true, true}, false},
        {"1", -3, all, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNumericKeyAccepted(QString::fromLatin1(c.text), c.key, c.options), c.accepted)
            << "text '" << c.text << "' key " << c.key;
    }
}

TEST(TextBoxRoutines, FilterNumericKeySwallowsARejectedKeyWithABeep) {
    FeedbackRecorder feedback;
    QLineEdit box(QStringLiteral("12"));
    // The filter answers through this variable: an accepted key keeps its value, a refused one
    // becomes 0.
    std::int16_t key = '5';
    FilterNumericKey(box, key, {});
    EXPECT_EQ(key, '5');
    key = 8;
    FilterNumericKey(box, key, {});
    EXPECT_EQ(key, 8);
    EXPECT_EQ(feedback.beeps, 0);
    key = '.';
    FilterNumericKey(box, key, {});
    EXPECT_EQ(key, 0);
    EXPECT_EQ(feedback.beeps, 1);
}

// The change filter's scan, as a table: whole text, options, kept.
TEST(TextBoxRoutines, NumericTextTable) {
    const NumericOptions off;
    // The switches go by position: the decimal point first, the plus sign last, and minus and
    // dollar in the two middle places, set together here.
    const NumericOptions minusDollar{false, true, true, false};
    const NumericOptions decimal{true, false, false, false};
    const NumericOptions plus{false, false, false, true};
    // Minus and dollar may come in either order, but once each and before the first digit, so
    // "-$5" and "$-5" are kept and "5-" and "$$5" are not. A point may open the number but not
    // come twice. Empty text is kept, or a box could never be cleared.
    const struct {
        const char* text;
        NumericOptions options;
        bool kept;
    } cases[] = {
        {"", off, true},
        {"0123", off, true},
        {"12a", off, false},
        {"1.5", off, false},
        {"-5", off, false},
        {"$5", off, false},
        {"-$5", minusDollar, true},
        {"$-5", minusDollar, true},
        {"5-", minusDollar, false},
        {"$5", minusDollar, true},
        {"-5", minusDollar, true},
        {"5$", minusDollar, false},
        {"--5", minusDollar, false},
        {"$$5", minusDollar, false},
        {"+5", minusDollar, false},
        {"1.5", decimal, true},
        {".5", decimal, true},
        {"1.5.2", decimal, false},
        {"+5", plus, true},
        {"5+", plus, false},
        {"-5", plus, false},
        {"1 000", off, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNumericText(QString::fromLatin1(c.text), c.options), c.kept) << c.text;
    }
}

// A box that takes digits only, as every option is off. The recorder is declared before the box
// and so outlives it, which means no beep of the box can come after the recording has ended.
class NumericBox : public ::testing::Test {
protected:
    void SetUp() override { keepNumeric(box, {}); }
    FeedbackRecorder feedback;
    QLineEdit box;
};

TEST_F(NumericBox, ARejectedChangePutsBackTheLastTextWithTheCaretWhereItWas) {
    box.setText(QStringLiteral("12"));
    // The tag holds the last accepted text, the one a refused change goes back to.
    EXPECT_EQ(tagOf(box), QStringLiteral("12"));
    box.setCursorPosition(2);
    // The scan refuses "127x" as a whole, so the 7 goes as well as the x. The caret ends at 4 less
    // the 2 characters taken out again.
    box.insert(QStringLiteral("7x"));  // as a paste does: the caret is then at 4
    EXPECT_EQ(box.text(), QStringLiteral("12"));
    EXPECT_EQ(box.cursorPosition(), 2);
    // Putting the old text back is a change too, but it must not beep a second time.
    EXPECT_EQ(feedback.beeps, 1);

    box.setCursorPosition(1);
    box.insert(QStringLiteral("x"));  // in the middle: back to just after the "1"
    EXPECT_EQ(box.text(), QStringLiteral("12"));
    EXPECT_EQ(box.cursorPosition(), 1);

    // An accepted change makes no sound and moves the tag along, so a later refusal would return
    // to "1".
    box.setCursorPosition(2);
    box.backspace();
    EXPECT_EQ(box.text(), QStringLiteral("1"));
    EXPECT_EQ(tagOf(box), QStringLiteral("1"));
    EXPECT_EQ(feedback.beeps, 2);
}

TEST_F(NumericBox, PastingMixedTextIntoAnEmptyBoxLeavesItEmpty) {
    // Nothing was accepted before, so the last text is the empty one; the digits in front of the
    // "a" are not rescued.
    box.insert(QStringLiteral("12a"));
    EXPECT_EQ(box.text(), QString());
    EXPECT_EQ(box.cursorPosition(), 0);
    EXPECT_EQ(feedback.beeps, 1);
}

TEST_F(NumericBox, TypedKeysPassThroughTheKeyFilterFirst) {
    // The point and the x are swallowed one by one and the digits around them stay, unlike a
    // paste, which is refused whole.
    QTest::keyClicks(&box, QStringLiteral("1.5x2"));
    EXPECT_EQ(box.text(), QStringLiteral("152"));
    EXPECT_EQ(feedback.beeps, 2);  // one per swallowed key; the change filter never saw them
    // Backspace leaves "15", Left puts the caret between the two digits and Delete takes the 5.
    // The beep count below shows that none of these keys is held to be a refused one.
    QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClick(&box, Qt::Key_Left);
    QTest::keyClick(&box, Qt::Key_Delete);
    EXPECT_EQ(box.text(), QStringLiteral("1"));
    EXPECT_EQ(feedback.beeps, 2);
}

TEST(TextBoxRoutines, SelectAllTextUnlessThePrimaryButtonIsDown) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* first = new QLineEdit(&form);
    auto* box = new QPlainTextEdit(QStringLiteral("some text\nand more"), &form);
    layout->addWidget(first);
    layout->addWidget(box);
    selectAllOnFocus(*box);
    form.show();
    form.activateWindow();
    // Keyboard focus needs an active window; without one the checks below would say nothing about
    // the routine.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(box->hasFocus());
    // Only the sizes are compared, because selectedText() marks a line end with a paragraph
    // separator and toPlainText() with a newline, one character each.
    EXPECT_EQ(box->textCursor().selectedText().size(), box->toPlainText().size());

    box->moveCursor(QTextCursor::Start);
    // The press goes to the other widget, so what counts is the button being down anywhere in the
    // program, not a click on the box itself.
    QTest::mousePress(first, Qt::LeftButton);
    SelectAllText(*box);
    EXPECT_FALSE(box->textCursor().hasSelection()) << "a click giving the focus places the caret";
    QTest::mouseRelease(first, Qt::LeftButton);
    SelectAllText(*box);
    EXPECT_TRUE(box->textCursor().hasSelection());
}

TEST(TextBoxRoutines, LoadTextFileIntoReadsUtf8AndTheAnsiCodePage) {
    testing::ProgramFolder folder({});
    folder.write(QStringLiteral("utf8.txt"), QByteArray("caf\xc3\xa9\r\nline\n"));
    folder.write(QStringLiteral("ansi.txt"), QByteArray("\x93quoted\x94 \x80"));
    QPlainTextEdit box;
    LoadTextFileInto(folder.file(QStringLiteral("utf8.txt")), box);
    EXPECT_EQ(box.toPlainText(), QStringLiteral("caf\u00e9\nline\n"));
    LoadTextFileInto(folder.file(QStringLiteral("ansi.txt")), box);
    EXPECT_EQ(box.toPlainText(), QStringLiteral("\u201cquoted\u201d \u20ac"));
    EXPECT_THAT([&] { LoadTextFileInto(folder.file(QStringLiteral("missing.txt")), box); },
                platform::testing::RaisesError(53));
}

TEST(TextBoxRoutines, LineCountsFollowTheBoxsWrappingAndHeight) {
    QPlainTextEdit box;
    box.setFont(fixedPitchFont(10));
    const QFontMetricsF metrics(box.font());
    // The box is sized by its own font, 20 average characters by 4 lines plus the margins and
    // frame of both sides, so the counts do not depend on which font the machine has.
    const qreal margin = 2 * box.document()->documentMargin() + 2 * box.frameWidth();
    box.resize(static_cast<int>(20 * metrics.averageCharWidth() + margin) + 1,
               static_cast<int>(4 * metrics.lineSpacing() + margin));
    box.setPlainText(QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(TextLineCount(box), 3);
    box.setPlainText(QStringLiteral("word ").repeated(12));  // 60 characters in a 20-wide box
    // Sixty characters need at least three rows of 20, and breaking between words can add more, so
    // no exact count is asked for.
    EXPECT_GE(TextLineCount(box), 3);
    box.setLineWrapMode(QPlainTextEdit::NoWrap);
    EXPECT_EQ(TextLineCount(box), 1);
    EXPECT_EQ(VisibleLineCount(box), 4);
}

}  // namespace
}  // namespace demo
