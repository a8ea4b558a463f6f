// The example at the top of brevant/Brevant.h as a program: a failure two procedures deep,
// reported by the handler at the top, in a host that sets nothing else. ErrorReportTest runs it
// and reads the report it writes to standard error.
#include "brevant/Brevant.h"

namespace {

void openSettings(platform::ErrorReporter& reporter) {
    const platform::CallStackGuard guard(reporter, u"Main", u"openSettings");
    throw platform::Error::standard(platform::errc::kFileNotFound, u"HeaderExample");
}

void run(platform::ErrorReporter& reporter) {
    const platform::CallStackGuard guard(reporter, u"Main", u"run");
    openSettings(reporter);
}

}  // namespace

int main() {
    brevant::useInstalledLibrary();
    platform::ErrorReporter reporter{std::string(brevant::kErrorReportProgId)};
    reporter.put("CallStack", true);
    return platform::reportFailures(reporter, u"Main", u"cmdRun_Click", [&] { run(reporter); }) ? 0
                                                                                                : 1;
}
