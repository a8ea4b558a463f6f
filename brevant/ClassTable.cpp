// The component library's class table and its four entry points, the only symbols it exports.
#include "brevant/ErrorReport.h"
#include "brevant/ErrorReportId.h"
#include "platform/component/ServerModule.h"

namespace {

constexpr platform::ClassEntry kClasses[] = {
    {brevant::kErrorReportProgId, brevant::kErrorReportClsid,
     "Error reports with call stack and system diagnostics",
     &platform::createInstanceOf<brevant::ErrorReport>},
};

int anchor;
platform::ServerModule module(kClasses, &anchor);

}  // namespace

PLATFORM_COMPONENT_ENTRY_POINTS(module)
