/*
 * Keeps a text log under a byte limit by rewriting it whole. appendToLog reads the existing log
 * into memory, adds the new report at the end and, when the limit is reached, has splitReports cut
 * the text at its headings so that the oldest reports go first. What remains then replaces the
 * file.
 */
#include "brevant/ReportLog.h"

#include <string_view>
#include <vector>

#include "brevant/ReportText.h"
#include "platform/files/Files.h"

namespace brevant {
namespace {

// The pieces are views into log and cover it without gaps, so their sizes add up to its size.
// Searching from start + 1 passes over the heading a piece begins with, and a heading counts only
// right after a line break.
std::vector<std::string_view> splitReports(std::string_view log) {
    std::vector<std::string_view> reports;
    const std::string_view heading = kReportHeading;
    std::size_t start = 0;
    while (start < log.size()) {
        auto next = log.find(heading, start + 1);
        while (next != std::string_view::npos && log[next - 1] != '\n') {
            next = log.find(heading, next + 1);
        }
        const std::size_t end = next == std::string_view::npos ? log.size() : next;
        reports.push_back(log.substr(start, end - start));
        start = end;
    }
    return reports;
}

}  // namespace

std::filesystem::path logFilePath(const std::filesystem::path& folder) {
    return folder / kLogFileName;
}

void appendToLog(const std::filesystem::path& folder, const std::string& report,
                 std::int32_t maxBytes) {
    const auto path = logFilePath(folder);
    std::string log;
    if (platform::files::isRegularFile(path)) {
        const auto bytes = platform::files::readWholeFile(path);
        log.assign(bytes.begin(), bytes.end());
    }
    log += report;
    // The log must stay below maxBytes, not equal to it. With maxBytes 100 the limit is 99, so
    // pieces of 40, 40 and 30 bytes lose the first and leave 70.
    if (maxBytes > 0 && log.size() >= static_cast<std::size_t>(maxBytes)) {
        const auto limit = static_cast<std::size_t>(maxBytes) - 1;
        auto reports = splitReports(log);
        std::size_t size = log.size();
        std::size_t first = 0;
        while (size > limit && first + 1 < reports.size()) size -= reports[first++].size();
        // Built apart from log, since the pieces still point into it.
        std::string kept;
        for (std::size_t i = first; i < reports.size(); ++i) kept += reports[i];
        if (kept.size() > limit) kept.erase(0, kept.size() - limit);
        log = std::move(kept);
    }
    platform::files::replaceFile(path, reinterpret_cast<const std::uint8_t*>(log.data()),
                                 log.size());
}

}  // namespace brevant
