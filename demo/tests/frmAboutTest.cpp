#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "demo/FormLayout.h"
#include "demo/frmAbout.h"
#include "demo/tests/DemoTestSupport.h"
#include "demo/tests/ScratchDir.h"
#include "platform/component/Error.h"
#include "platform/testing/RaisesError.h"

namespace demo {
namespace {

// Controls placed under both labels, which have to move up by the same amount when a label is
// closed up.
const char* const kBelowTheLabels[] = {"Line1(0)", "Line1(1)", "Frame1", "cmdOK", "cmdSysInfo"};

class AboutBox : public ::testing::Test {
protected:
    // The caller owns the box. References obtained through control() point into it, so it has to
    // outlive them.
    std::unique_ptr<frmAbout> loaded(const QString& company, const QString& copyright,
                                     const QString& warning = {}) {
        VersionInfo v = folder.version();
        v.companyName = company;
        v.legalCopyright = copyright;
        auto about = std::make_unique<frmAbout>(v);
        about->setCopyrightWarning(warning);
        about->load();
        return about;
    }
    static QRect at(const frmAbout& about, const char* name) {
        return control<QWidget>(about, QString::fromLatin1(name)).geometry();
    }
    static QString label(const frmAbout& about, const char* name) {
        return control<QLabel>(about, QString::fromLatin1(name)).text();
    }
    testing::ProgramFolder folder;
    testing::FeedbackRecorder feedback;
};

TEST_F(AboutBox, ShowsTitleVersionDateCompanyAndCopyright) {
    const auto about = loaded(QStringLiteral("A & B Software"), QStringLiteral("Copyright A & B"));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Brevant Demo"));
    EXPECT_EQ(label(*about, "lblAppName"), QStringLiteral("Brevant Demo"));
    const QString version = label(*about, "lblVersion");
    EXPECT_TRUE(version.startsWith(QStringLiteral("Version 6.2.0 - "))) << version.toStdString();
    // The date shown is that of the program file, and this expects the fixture's copy to be dated
    // today.
    const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    EXPECT_TRUE(version.contains(date)) << version.toStdString();
    EXPECT_EQ(label(*about, "lblCompanyName"), QStringLiteral("A & B Software"));
    // As plain text, a company name that contains tags is shown literally and not rendered as rich
    // text.
    EXPECT_EQ(control<QLabel>(*about, QStringLiteral("lblCompanyName")).textFormat(),
              Qt::PlainText);
    EXPECT_EQ(label(*about, "lblCopyright"), QStringLiteral("Copyright A & B"));
    EXPECT_TRUE(control<QLabel>(*about, QStringLiteral("lblAppName")).font().bold());
    EXPECT_EQ(control<QLabel>(*about, QStringLiteral("Image1")).frameShape(), QFrame::Box);
    EXPECT_TRUE(control<QPushButton>(*about, QStringLiteral("cmdOK")).isDefault());
    EXPECT_EQ(about->height(), twipsToPixels(2256));
}

TEST_F(AboutBox, EmptyLabelsAreClosedUp) {
    const auto full = loaded(QStringLiteral("Company"), QStringLiteral("Copyright"));
    const int companyHeight = at(*full, "lblCompanyName").height();
    const int copyrightHeight = at(*full, "lblCopyright").height();
    const struct {
        const char* company;
        const char* copyright;
        int h;  // how far the copyright line moves up
        int b;  // how far everything below it moves up, and how much shorter the box gets
    } cases[] = {
        {"", "", companyHeight, companyHeight + copyrightHeight},
        {"", "Copyright", companyHeight, companyHeight},
        {"Company", "", 0, copyrightHeight},
        {"Company", "Copyright", 0, 0},
    };
    for (const auto& c : cases) {
        const auto about = loaded(QString::fromLatin1(c.company), QString::fromLatin1(c.copyright));
        EXPECT_EQ(at(*about, "lblCopyright").top(), at(*full, "lblCopyright").top() - c.h);
        for (const char* name : kBelowTheLabels) {
            EXPECT_EQ(at(*about, name).top(), at(*full, name).top() - c.b) << name;
        }
        EXPECT_EQ(about->height(), full->height() - c.b);
    }
}

TEST_F(AboutBox, TheWarningAreaScrollsOnlyWhenItsTextDoesNotFit) {
    const auto none = loaded(QStringLiteral("Company"), QStringLiteral("Copyright"));
    // isHidden() reports an explicit hide. isVisible() would be false for the children of a box
    // that is not shown, whatever load() did.
    EXPECT_TRUE(control<QWidget>(*none, QStringLiteral("txtWarning")).isHidden());

    const auto brief = loaded(QStringLiteral("C"), QStringLiteral("C"), QStringLiteral("Short."));
    const auto& briefBox = control<QPlainTextEdit>(*brief, QStringLiteral("txtWarning"));
    EXPECT_FALSE(briefBox.isHidden());
    EXPECT_EQ(briefBox.toPlainText(), QStringLiteral("Short."));
    // Text that fits needs no scrolling, so the area also stays out of the tab order.
    EXPECT_EQ(briefBox.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(briefBox.focusPolicy(), Qt::NoFocus);

    // Twelve times 43 characters, 516 in all, is meant to overflow the area.
    const QString longText =
        QStringLiteral("Warning: this program is protected by law. ").repeated(12);
    const auto wordy = loaded(QStringLiteral("C"), QStringLiteral("C"), longText);
    const auto& wordyBox = control<QPlainTextEdit>(*wordy, QStringLiteral("txtWarning"));
    EXPECT_EQ(wordyBox.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Tests a single bit, because combined policies such as Qt::StrongFocus contain Qt::TabFocus
    // along with others.
    EXPECT_TRUE(wordyBox.focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(wordy->height(), none->height()) << "the warning area never changes the box's height";
}

TEST_F(AboutBox, AGivenIconReplacesTheBuiltInOneAndTheBorderFollowsTheSetting) {
    VersionInfo v = folder.version();
    frmAbout about(v);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    about.setAppIcon(red);
    about.setAppIconBorder(false);
    about.load();
    const auto& image = control<QLabel>(about, QStringLiteral("Image1"));
    // Comparing images covers size as well as pixels, so an icon scaled away from 16 by 16 would
    // fail.
    EXPECT_EQ(image.pixmap().toImage(), red.toImage());
    EXPECT_EQ(image.frameShape(), QFrame::NoFrame);
}

TEST_F(AboutBox, AnUnreadableProgramDateFailsTheLoad) {
    VersionInfo v = folder.version();
    v.programFile = folder.file(QStringLiteral("missing"));
    frmAbout about(v);
    EXPECT_THAT([&] { about.load(); }, platform::testing::RaisesError(53));
}

class SystemInfo : public AboutBox {
protected:
    void SetUp() override {
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", tools.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("PATH", savedPath_); }
    void clickSysInfo() {
        const auto about = loaded(QStringLiteral("C"), QStringLiteral("C"));
        control<QPushButton>(*about, QStringLiteral("cmdSysInfo")).click();
    }
    testing::ScratchDir tools{"tools"};

private:
    QByteArray savedPath_;
};

TEST_F(SystemInfo, WithoutAToolOnThePathItSaysSo) {
    clickSysInfo();
    ASSERT_EQ(feedback.messages.size(), 1u);
    EXPECT_EQ(feedback.messages[0].text,
              QStringLiteral("System Information is unavailable at this time."));
    EXPECT_EQ(feedback.messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(feedback.messages[0].title, QStringLiteral("Brevant Demo"));
}

TEST_F(SystemInfo, StartsTheFirstToolFound) {
    const QString marker = tools.filePath(QStringLiteral("started"));
    // ASSERT_TRUE returns from the enclosing function, here the lambda, so a failed open ends the
    // writing of that tool but not the test.
    const auto writeTool = [&](const char* name, const QString& body) {
        QFile tool(tools.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // The interpreter has an absolute path and echo is built into the shell, so the script
        // runs although PATH holds nothing but the tools folder.
        tool.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        tool.close();
        // The execute permission is what makes the file count as a program in a path search.
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
    };
    // Written in reverse order of preference: with both present, the second one has to win.
    writeTool("kinfocenter", QStringLiteral("echo kinfocenter > '%1'").arg(marker));
    writeTool("gnome-system-monitor", QStringLiteral("echo gnome > '%1'").arg(marker));
    EXPECT_EQ(findSystemInfoTool(), tools.filePath(QStringLiteral("gnome-system-monitor")));
    clickSysInfo();
    EXPECT_TRUE(feedback.messages.empty());
    // The tool runs as a separate process, so its result has to be waited for. The size is tested,
    // not mere existence, because the shell creates the file empty before echo fills it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(marker).size() > 0; }, 5000));
    QFile started(marker);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll().trimmed(), QByteArray("gnome"));
}

}  // namespace
}  // namespace demo
