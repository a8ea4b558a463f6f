#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "demo/Resize.h"
#include "platform/component/Error.h"
#include "platform/testing/RaisesError.h"

namespace demo {
namespace {

// Lets the form's own resizes, which arrive as the window's answers after the user's, run until
// the state holds (or a few seconds have passed; the checks that follow then say what it is).
void settleUntil(const std::function<bool()>& holds) {
    static_cast<void>(QTest::qWaitFor(holds));
}

// A form of 400 x 300 with a few controls at fixed places, shown at its design size.
class ResizedForm : public ::testing::Test {
protected:
    void SetUp() override {
        form.resize(400, 300);
        label = new QLabel(QStringLiteral("Name"), &form);
        label->setGeometry(40, 30, 100, 20);
        // An explicit point size gives the font checks a known base, 10 points, whatever the
        // platform's default font is.
        QFont f = label->font();
        f.setPointSizeF(10);
        label->setFont(f);
        button = new QPushButton(QStringLiteral("OK"), &form);
        button->setGeometry(200, 250, 80, 30);
        frame = new QGroupBox(QStringLiteral("Group"), &form);
        frame->setGeometry(20, 80, 200, 100);
        inFrame = new QPushButton(QStringLiteral("Inside"), frame);
        inFrame->setGeometry(10, 20, 60, 20);
        list = new QTreeWidget(&form);
        list->setColumnCount(2);
        list->setGeometry(240, 80, 140, 100);
        // A stretching last section would take its width from the header, and the 70 pixels set
        // below would not hold.
        list->header()->setStretchLastSection(false);
        list->header()->resizeSection(0, 50);
        list->header()->resizeSection(1, 70);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Attached last, with every control in place and the window exposed, so that the resizes
        // of showing the form are not taken for the first one, which is skipped.
        resizer.setForm(&form);
    }

    // Resizes the form (inner size) and lets the resize arrive.
    void resizeTo(int width, int height) {
        form.resize(width, height);
        QCoreApplication::processEvents();
    }
    // The ratio and limit tests compare this size; it equals the inner size where the platform
    // adds no frame.
    QSize outer() const { return form.frameGeometry().size(); }

    QWidget form;
    QLabel* label = nullptr;
    QPushButton* button = nullptr;
    QGroupBox* frame = nullptr;
    QPushButton* inFrame = nullptr;
    QTreeWidget* list = nullptr;
    Resize resizer;
};

TEST_F(ResizedForm, TheFirstResizeAfterAttachingChangesNothing) {
    resizeTo(800, 600);
    EXPECT_EQ(label->geometry(), QRect(40, 30, 100, 20));
    // The form is already 800 x 600 though nothing was scaled, and asking for the same size again
    // would be no resize. One pixel more and back makes two real ones, and the ratio of 2 then
    // shows.
    resizeTo(800, 601);
    resizeTo(800, 600);
    EXPECT_EQ(label->geometry(), QRect(80, 60, 200, 40));
}

TEST_F(ResizedForm, PositionsSizesAndFontsScaleWithTheInnerSize) {
    resizeTo(401, 301);  // the resize that is skipped
    resizeTo(800, 600);
    EXPECT_EQ(label->geometry(), QRect(80, 60, 200, 40));
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 20);
    EXPECT_EQ(frame->geometry(), QRect(40, 160, 400, 200));
    EXPECT_EQ(inFrame->geometry(), QRect(20, 40, 120, 40)) << "inside its frame, scaled as well";
    // Twice the design width but only once its height: left 40 and width 100 double, top 30 and
    // height 20 are back at their design values.
    resizeTo(800, 300);
    EXPECT_EQ(label->geometry(), QRect(80, 30, 200, 20));
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 10) << "the smaller of the two ratios";
    resizeTo(400, 300);
    EXPECT_EQ(label->geometry(), QRect(40, 30, 100, 20));
}

TEST_F(ResizedForm, AControlOfFixedWidthIsRecentredWhenTheFormGrows) {
    resizer.setResizeControlWidth(button, false);
    resizer.setResizeControlHeight(button, false);
    resizeTo(401, 301);
    resizeTo(800, 600);
    // left = 2 x 200 + (2 x 80 - 80) / 2, top = 2 x 250 + (2 x 30 - 30) / 2
    EXPECT_EQ(button->geometry(), QRect(440, 515, 80, 30));
    // Both centres come to 479, so the button sits in the middle of the 160 x 60 place it would
    // have filled if scaled.
    EXPECT_EQ(button->geometry().center().x(), QRect(400, 500, 160, 60).center().x());
    // At half size the same formula would give an offset of (40 - 80) / 2 = -20. It is left out,
    // and the corner is the plain ratio: 200 / 2 and 250 / 2.
    resizeTo(200, 150);
    EXPECT_EQ(button->geometry(), QRect(100, 125, 80, 30)) << "no offset below the design size";
}

TEST_F(ResizedForm, ListColumnsFollowTheWidthChange) {
    resizeTo(401, 301);
    // The width is twice the 401 of the skipped resize, so 50 and 70 become 100 and 140; the
    // height, back at 300, has no part in it.
    resizeTo(802, 300);
    EXPECT_EQ(list->header()->sectionSize(0), 100);
    EXPECT_EQ(list->header()->sectionSize(1), 140);
}

TEST_F(ResizedForm, KeepRatioFollowsTheSideThatMovedMore) {
    const QSize design = outer();
    resizer.setKeepRatio(true);
    resizeTo(401, 301);
    const double ratio = static_cast<double>(design.width()) / design.height();
    // The correcting resize can arrive after resizeTo() returns, so the ratio is waited for. One
    // pixel of play allows for whole-number sizes.
    const auto ratioKept = [&] {
        settleUntil([&] { return std::abs(outer().height() - outer().width() / ratio) <= 1.0; });
    };
    resizeTo(600, 302);  // dragged sideways: the height follows
    ratioKept();
    EXPECT_NEAR(static_cast<double>(outer().height()), outer().width() / ratio, 1.0);
    // The width that led the change must not have been pulled back to suit the old height.
    EXPECT_GE(outer().width(), 600);
    const QSize wide = form.size();
    // Width moves by 2 and height by 100, so the height leads now.
    resizeTo(wide.width() + 2, wide.height() + 100);  // dragged down: the width follows
    ratioKept();
    EXPECT_NEAR(static_cast<double>(outer().width()), outer().height() * ratio, 1.0);
}

TEST_F(ResizedForm, LimitsHoldTheOuterSize) {
    resizer.setMinFormWidth(300);
    resizer.setMaxFormHeight(500);
    EXPECT_FLOAT_EQ(resizer.MinFormWidth(), 300);
    resizeTo(401, 301);
    resizeTo(200, 700);
    settleUntil([&] { return outer() == QSize(300, 500); });
    EXPECT_EQ(outer(), QSize(300, 500));
    // Zero switches a limit off: 250 is below the old minimum and 700 above the old maximum, and
    // both sizes now stand.
    resizer.setMinFormWidth(0);
    resizer.setMaxFormHeight(0);
    resizeTo(250, 700);
    EXPECT_EQ(form.size(), QSize(250, 700));
}

TEST_F(ResizedForm, FlagsBelongToTheFormsControlsOnly) {
    EXPECT_TRUE(resizer.ResizeControlWidth(label));
    EXPECT_TRUE(resizer.ResizeControlFont(inFrame));
    resizer.setResizeAllFonts(false);
    EXPECT_FALSE(resizer.ResizeControlFont(label));
    EXPECT_TRUE(resizer.ResizeControlHeight(label));
    resizer.setResizeAllControls(false);
    EXPECT_FALSE(resizer.ResizeControlWidth(list));
    EXPECT_FALSE(resizer.ResizeControlHeight(list));
    resizer.Refresh();
    EXPECT_TRUE(resizer.ResizeControlWidth(list));

    QWidget other;
    QPushButton elsewhere(&other);
    EXPECT_THAT([&] { resizer.setResizeControlFont(&elsewhere, false); },
                platform::testing::RaisesError(-2147220991, u"Control not found", u"Resize"));
    EXPECT_THROW(resizer.ResizeControlFont(list->viewport()), platform::Error)
        << "a part of a control is not a control";
}

}  // namespace
}  // namespace demo
