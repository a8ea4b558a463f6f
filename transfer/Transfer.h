#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The code module both controls share: the field splitter, the size formatter, the file queries
// and the set-up of the library's error-report object (ErrorReporting.h).
namespace skiffline {

// The n-th non-empty field of text (counted from 1); empty when there is none or n <= 0.
std::u16string Word(std::u16string_view text, std::int32_t n, std::u16string_view separator);

// A byte count for people: "512 b", "1.5 kb", "1.50 mb" (binary thresholds, the decimal mark of
// the user's locale). Counts of a gigabyte and more stay in megabytes.
std::u16string FormatBytes(std::int64_t n);

// True when a file (not a folder) exists at the path; never fails.
bool isValidFile(const std::u16string& path);
// The file's length; a missing or unreadable file is a failure.
std::int64_t GetFileSize(const std::u16string& path);

// Prepares the error-report object; every step's failure is ignored and the next step runs.
void SetupErrorReporting() noexcept;

}  // namespace skiffline
