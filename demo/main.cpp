// BrevantDemo62: try the error-report component before using it in a program of your own.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const demo::VersionInfo version = demo::programVersion();
    QApplication::setApplicationName(demo::AppTitle(version));
    QApplication::setApplicationVersion(demo::AppVersionText(version));
    QApplication::setOrganizationName(version.companyName);
    QApplication::setWindowIcon(demo::programIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Shows what the error-report component \"%1\" collects and how it reports: choose its "
            "settings, raise a simulated error at a chosen depth, and get the setup code for a "
            "program of your own.")
            .arg(QString::fromLatin1(brevant::kErrorReportProgId.data(),
                                     brevant::kErrorReportProgId.size())));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption tour(
        QStringLiteral("screenshot-tour"),
        QStringLiteral(
            "Show each form in turn, save a PNG picture of each into <folder>, and quit."),
        QStringLiteral("folder"));
    parser.addOption(tour);
    parser.process(app);

    findComponentBesideProgram();
    platform::ErrorReporter reporter{std::string(brevant::kErrorReportProgId)};
    if (parser.isSet(tour)) {
        return demo::runScreenshotTour(reporter, parser.value(tour));
    }

    demo::frmDemo form(reporter, version);
    QObject::connect(&form, &QDialog::finished, &app, &QCoreApplication::quit);
    form.show();
    return QApplication::exec();
}
