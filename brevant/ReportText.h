#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace brevant {

// What one report is made of, gathered by the component when a report is asked for.
struct ReportInput {
    struct Application {
        std::string name, path, version, title;
    };
    struct Failure {
        std::int32_t number = 0;
        std::string description, source;
    };
    struct Location {
        std::string module, procedure;
    };
    struct Sections {
        bool callStack = false, sysInfo = false, memInfo = false, driveInfo = false,
             environmentInfo = false, procListInfo = false, lineNumber = false;
    };

    Application application;
    std::chrono::system_clock::time_point time;
    Failure failure;
    std::vector<Location> callStack;  // innermost first
    std::string customInfo;
    Sections sections;
};

// The report as text (UTF-8, lines ending in "\n"). The first line is kReportHeading, so a log
// of many reports can be cut into them again.
inline constexpr char kReportHeading[] = "=== Error report ===";
std::string buildReport(const ReportInput& input);

}  // namespace brevant
