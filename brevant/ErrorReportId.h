#pragma once

#include <string_view>

namespace brevant {
// The identifier callers create the error-report component by; they never link it.
inline constexpr std::string_view kErrorReportProgId = "Brevant.ErrorReport";
inline constexpr std::string_view kErrorReportClsid = "b7d52e10-4a3c-4f6e-9d21-7e0c3a5b2001";
// The component library's file name, for programs that look for it beside themselves.
inline constexpr std::string_view kLibraryFileName = "libbrevant.so";
}  // namespace brevant
