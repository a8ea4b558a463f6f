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
// of many reports can be cut into them again; no other line can equal it, since every outside
// text is escaped (no control character, line breaks included, comes through raw) and sits
// after a label or an indentation.
inline constexpr char kReportHeading[] = "=== Error report ===";

struct Report {
    std::string text;
    // The start of text that a log too small for the whole report keeps: the heading, the
    // application and failure lines and the call stack.
    std::size_t headSize = 0;
};
Report buildReport(const ReportInput& input);

}  // namespace brevant
