// A program that reports its failures through the error-report component: each procedure a
// failure leaves records itself, and the handler at the top asks for one report, which the
// component writes to its log (and, without SilentMode, to standard error).
//
//     report_host LOG_FOLDER
#include <brevant/Brevant.h>

#include <iostream>
#include <stdexcept>
#include <string>

namespace {

void readSettings(platform::ErrorReporter& reporter) {
    const platform::CallStackGuard guard(reporter, u"modSettings", u"readSettings");
    throw platform::Error::standard(platform::errc::kFileNotFound, u"report_host");
}

void startUp(platform::ErrorReporter& reporter) {
    const platform::CallStackGuard guard(reporter, u"modMain", u"startUp");
    readSettings(reporter);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: report_host LOG_FOLDER\n";
        return 2;
    }
    brevant::useInstalledLibrary();
    platform::ErrorReporter reporter{std::string(brevant::kErrorReportProgId)};
    if (!reporter.available()) {
        std::cerr << "the error-report component cannot be created\n";
        return 1;
    }
    // The first report hands the component this application information and the error record
    // it fills; the host only says who it is.
    reporter.appInfo().setName(u"report_host");
    reporter.appInfo().setTitle(u"Report host example");
    reporter.appInfo().setVersion(u"1.0.0");
    reporter.put("CallStack", platform::Variant(true));
    reporter.put("SilentMode", platform::Variant(true));
    reporter.put("LogPath", platform::Variant(platform::utf16(std::string(argv[1]) + "/")));

    const bool ran =
        platform::reportFailures(reporter, u"modMain", u"main_Click", [&] { startUp(reporter); });
    std::cout << (ran ? "no failure\n" : "the failure was reported\n");
    return ran ? 1 : 0;
}
