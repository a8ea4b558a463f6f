#pragma once

// Everything a program that reports its failures through the error-report component includes:
// the reporter (which creates the component by identifier and never fails its caller), the
// guards that record each procedure a failure leaves and report it at the top of the chain,
// and the component's identifier.
//
//     brevant::useInstalledLibrary();
//     platform::ErrorReporter reporter{std::string(brevant::kErrorReportProgId)};
//     reporter.put("CallStack", true);  // show the procedures the guards recorded
//     platform::reportFailures(reporter, u"Main", u"cmdRun_Click", [&] { run(reporter); });
//
// where run and what it calls each start with
//
//     const platform::CallStackGuard guard(reporter, u"Main", u"run");
//
// The report holds the failure (number, description, source) and the program (its file name
// and folder, or what reporter.appInfo() is told before the first report); it goes to standard
// error, or to a window in a Qt program, and also to a log with reporter.put("LogPath", folder).
// brevant/tests/HeaderExample.cpp is this example as a program.

#include "brevant/ErrorReportId.h"
#include "platform/component/Error.h"
#include "platform/component/ErrorReporter.h"
#include "platform/component/FailureGuard.h"
#include "platform/component/Registry.h"
#include "platform/component/Utf8.h"

namespace brevant {

// Serves the component from the library installed beside the component layer, so that a
// program creates it by identifier without registering it first. A registration entry of the
// user's still takes precedence.
inline void useInstalledLibrary() {
    platform::addFallbackLibrary(platform::libraryBesideComponentLayer(kLibraryFileName));
}

}  // namespace brevant
