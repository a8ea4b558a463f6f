#pragma once

#include <string_view>

namespace brevant {
// The identifier callers create the error-report component by; they never link it.
inline constexpr std::string_view kErrorReportProgId = "Brevant.ErrorReport";
}  // namespace brevant
