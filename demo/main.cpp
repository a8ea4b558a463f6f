// BrevantDemo62: try the error-report component before using it in a program of your own.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <string_view>

#include "brevant/ErrorReportId.h"
#include "demo/AppRoutines.h"
#include "demo/BuildInfo.h"
#include "demo/ProgramIcon.h"
#include "demo/ScreenshotTour.h"
#include "demo/frmDemo.h"
#include "platform/component/ErrorReporter.h"
#include "platform/component/Registry.h"

namespace {

// The component library as installed beside the program (bin/../lib), or as built (the build
// tree has the same shape). A registration entry of the user's still takes precedence.
void findComponentBesideProgram() {
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString file = QString::fromLatin1(
        brevant::kLibraryFileName.data(), static_cast<qsizetype>(brevant::kLibraryFileName.size()));
    for (const QString& libDir :
         {QString::fromLatin1(demo::build::kInstallLibDir), QStringLiteral("lib")}) {
        const QFileInfo library(bin.filePath(QStringLiteral("../") + libDir + u'/' + file));
        if (!library.isFile()) continue;
        platform::addFallbackRegistration({std::string(brevant::kErrorReportProgId),
                                           std::string(brevant::kErrorReportClsid),
                                           library.canonicalFilePath().toStdString(),
                                           {}});
        return;
    }
}

// A display, or a platform chosen by the environment or by Qt's -platform argument.
bool displayAvailable(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "-platform") return true;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

const QCommandLineOption kTour(
    QStringLiteral("screenshot-tour"),
    QStringLiteral("Show each form in turn, save a PNG picture of each into <folder>, and quit."),
    QStringLiteral("folder"));

// Reads the command line; --help, --version and mistakes end the program here.
void readCommandLine(QCommandLineParser& parser, const QCoreApplication& app) {
    const demo::VersionInfo version = demo::programVersion();
    QCoreApplication::setApplicationName(demo::AppTitle(version));
    QCoreApplication::setApplicationVersion(demo::AppVersionText(version));
    QCoreApplication::setOrganizationName(version.companyName);
    parser.setApplicationDescription(
        QStringLiteral("Shows what the error-report component \"%1\" collects and how it "
                       "reports: choose its settings, raise a simulated error at a chosen depth, "
                       "and get the setup code for a program of your own.\n"
                       "Needs a display; without one, run it under a virtual X server: "
                       "xvfb-run -a BrevantDemo62")
            .arg(QString::fromLatin1(brevant::kErrorReportProgId.data(),
                                     brevant::kErrorReportProgId.size())));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(kTour);
    parser.process(app);
}

}  // namespace

int main(int argc, char** argv) {
    if (!displayAvailable(argc, argv)) {
        // --help and --version work without a display; anything else needs one.
        const QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        readCommandLine(parser, app);
        std::fputs(
            "BrevantDemo62: no display to show its windows on (DISPLAY is not set).\n"
            "Without one, run it under a virtual X server: xvfb-run -a BrevantDemo62\n",
            stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QCommandLineParser parser;
    readCommandLine(parser, app);
    QApplication::setWindowIcon(demo::programIcon());
    findComponentBesideProgram();
    platform::ErrorReporter reporter{std::string(brevant::kErrorReportProgId)};
    if (parser.isSet(kTour)) return demo::runScreenshotTour(reporter, parser.value(kTour));

    demo::frmDemo form(reporter);
    QObject::connect(&form, &QDialog::finished, &app, &QCoreApplication::quit);
    form.show();
    return QApplication::exec();
}
