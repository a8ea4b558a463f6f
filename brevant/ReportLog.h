#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace brevant {

// The log file in the folder LogPath names.
inline constexpr char kLogFileName[] = "BrevantErrors.log";

std::filesystem::path logFilePath(const std::filesystem::path& folder);

// Appends the report to the log and, when maxBytes is above 0, drops the oldest reports until
// the log is under maxBytes (a single report larger than that is kept cut to its newest bytes).
// The log is replaced atomically, so a failure leaves the earlier log as it was.
void appendToLog(const std::filesystem::path& folder, const std::string& report,
                 std::int32_t maxBytes);

}  // namespace brevant
