#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "brevant/ReportText.h"

namespace brevant {

// The log file in the folder LogPath names.
inline constexpr char kLogFileName[] = "BrevantErrors.log";

// A write under LogPath that failed, said for the user: what, where, and why.
class LogFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder LogPath names, and everything the component writes into it: the log and the
// screenshots. The folder is opened once and every file is made relative to it, never through
// a symbolic link and only as a regular file of this user's; new files are readable by this
// user alone (0600), since a report can say much about the machine and the program.
//
// LogSizeMax bounds what the component keeps here. The log stays under it: a report is appended
// while it fits, and otherwise the log is replaced atomically (written beside the old one, then
// renamed over it) by its newest reports, whole, oldest dropped first. A report that alone does
// not fit keeps its head (the failure and the call stack) and as many of its following lines as
// fit, then a marker; when even the head is over the limit, the log holds that head alone.
// Screenshots count toward the same limit: after the log has taken its share, the oldest
// screenshots are deleted until log and screenshots together are under it, the newest always
// kept. Memory stays the same whatever the size of the log: it is never read whole.
class LogFolder {
public:
    // Opens the folder. Links in LogPath itself are followed: the folder is the caller's choice.
    explicit LogFolder(std::filesystem::path folder);
    ~LogFolder();
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }
    std::filesystem::path logFile() const { return folder_ / kLogFileName; }

    // sizeMax 0 or below: no limit. Several processes may report into one log at once.
    void appendReport(const Report& report, std::int32_t sizeMax);

    // Saves a PNG picture under the name screenshot-YYYYMMDD-HHMMSS-mmm.png of `taken` (local
    // time), or with -2, -3, ... before the extension when that name is already in use, and
    // returns its path.
    std::filesystem::path saveScreenshot(std::string_view png, std::int32_t sizeMax,
                                         std::chrono::system_clock::time_point taken);

private:
    class File;

    File openLog() const;
    void replaceTrimmed(const File& log, std::uint64_t size, const Report& report,
                        std::uint64_t limit, std::int32_t sizeMax) const;
    File createTemporary(std::string& name) const;
    void pruneScreenshots(const std::string& newest, std::int32_t sizeMax) const;
    [[noreturn]] void fail(std::string_view what, std::string_view name,
                           const std::string& reason) const;

    std::filesystem::path folder_;
    int fd_ = -1;
};

}  // namespace brevant
