#include "brevant/ReportText.h"

#include <ctime>

#include "brevant/Diagnostics.h"

namespace brevant {
namespace {

std::string localTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
    return buf;
}

void section(std::string& out, const char* title, const std::vector<std::string>& lines) {
    out += "\n[";
    out += title;
    out += "]\n";
    for (const auto& l : lines) out += l + "\n";
    if (lines.empty()) out += "  (not available)\n";
}

}  // namespace

std::string buildReport(const ReportInput& in) {
    const auto& app = in.application;
    std::string out = std::string(kReportHeading) + "\n";
    out += "Application:  " + (app.title.empty() ? app.name : app.title);
    if (!app.version.empty()) out += " " + app.version;
    out += "\n";
    if (!app.name.empty()) out += "Program:      " + app.name + "\n";
    if (!app.path.empty()) out += "Folder:       " + app.path + "\n";
    out += "Time:         " + localTime(in.time) + "\n";
    out += "Error:        " + std::to_string(in.failure.number) + "\n";
    out += "Description:  " + in.failure.description + "\n";
    out += "Source:       " + in.failure.source + "\n";

    if (in.sections.callStack) {
        std::vector<std::string> frames;
        for (const auto& l : in.callStack) frames.push_back("  " + l.module + "." + l.procedure);
        section(out, "Call stack, innermost first", frames);
    }
    if (!in.customInfo.empty()) section(out, "Custom information", {in.customInfo});
    if (in.sections.lineNumber) {
        section(out, "Line numbers", {"  Line numbers are not supported on this platform."});
    }
    if (in.sections.sysInfo) section(out, "System", diagnostics::systemInfo());
    if (in.sections.memInfo) section(out, "Memory", diagnostics::memoryInfo());
    if (in.sections.driveInfo) section(out, "Drives", diagnostics::driveInfo());
    if (in.sections.environmentInfo) section(out, "Environment", diagnostics::environmentInfo());
    if (in.sections.procListInfo) section(out, "Processes", diagnostics::processList());
    return out;
}

}  // namespace brevant
