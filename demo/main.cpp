// BrevantDemo62: try the error-report component before using it in a program of your own.

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "brevant/ErrorReportId.h"
#include "demo/AppRoutines.h"
#include "demo/ProgramIcon.h"
#include "demo/ScreenshotTour.h"
#include "demo/frmDemo.h"
#include "platform/component/ErrorReporter.h"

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

    platform::ErrorReporter reporter{std::string(brevant::kErrorReportProgId)};
    if (parser.isSet(tour)) {
        return demo::runScreenshotTour(reporter, parser.value(tour));
    }

    demo::frmDemo form(reporter, version);
    QObject::connect(&form, &QDialog::finished, &app, &QCoreApplication::quit);
    form.show();
    return QApplication::exec();
}
