#pragma once

#include <string_view>

// The component library's file name (kLibraryFileName), for programs that look for it beside
// themselves.
#include "brevant/Library.h"

namespace brevant {
// The identifier callers create the error-report component by; they never link it.
inline constexpr std::string_view kErrorReportProgId = "Brevant.ErrorReport";
// The component's class id, as its registration entry names it.
inline constexpr std::string_view kErrorReportClsid = "b7d52e10-4a3c-4f6e-9d21-7e0c3a5b2001";
}  // namespace brevant
