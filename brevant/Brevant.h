#pragma once

// Everything a program that reports its failures through the error-report component includes:
// the reporter (which creates the component by identifier and never fails its caller), the
// guards that record each procedure a failure leaves and report it at the top of the chain,
// and the component's identifier.
//
//     brevant::useInstalledLibrary();
//     platform::ErrorReporter reporter{std::string(brevant::kErrorReportProgId)};
//     platform::reportFailures(reporter, u"Main", u"cmdRun_Click", [&] { run(reporter); });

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
