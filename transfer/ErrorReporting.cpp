#include "transfer/ErrorReporting.h"

#include <string>

#include "brevant/ErrorReportId.h"
#include "platform/component/Registry.h"

namespace skiffline {

platform::ErrorReporter& errorReport() {
    // The registry's per-thread state is touched first so that it is made before, and therefore
    // torn down after, the component it creates for this reporter.
    thread_local const std::size_t registryReady = platform::loadedLibraryCount();
    thread_local platform::ErrorReporter reporter{std::string(brevant::kErrorReportProgId)};
    (void)registryReady;
    return reporter;
}

}  // namespace skiffline
