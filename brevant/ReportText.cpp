#include "brevant/ReportText.h"

#include <ctime>

#include "brevant/Diagnostics.h"
#include "platform/text/ControlEscape.h"

namespace brevant {
namespace {

using platform::text::withControlsEscaped;

std::string localTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
    return buf;
}

// A section that was asked for but has no lines still appears, marked as not available, so an
// empty call stack is told apart from one that was switched off.
void section(std::string& out, const char* title, const std::vector<std::string>& lines) {
    out += "\n[";
    out += title;
    out += "]\n";
    for (const auto& l : lines) out += "  " + withControlsEscaped(l) + "\n";
    if (lines.empty()) out += "  (not available)\n";
}

void field(std::string& out, std::string_view label, std::string_view value) {
    out += label;
    out += withControlsEscaped(value);
    out += '\n';
}

// A caller's text of several lines keeps its lines, each indented like the other sections'.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    // The bound is <= so that empty text gives one empty line and a closing line break gives a
    // last empty one: "a\r\nb\n" becomes "a", "b" and "". At the end of the text, start becomes
    // size + 1 and the loop stops.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Dropped here because section would otherwise escape it as a control character.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

Report buildReport(const ReportInput& in) {
    const auto& app = in.application;
    Report report;
    std::string& out = report.text;
    out = std::string(kReportHeading) + "\n";
    // The title stands in front when there is one, otherwise the name: no title, name "app" and
    // version "2.1" give "app 2.1".
    field(out, "Application:  ",
          (app.title.empty() ? app.name : app.title) +
              (app.version.empty() ? "" : " " + app.version));
    if (!app.name.empty()) field(out, "Program:      ", app.name);
    if (!app.path.empty()) field(out, "Folder:       ", app.path);
    field(out, "Time:         ", localTime(in.time));
    field(out, "Error:        ", std::to_string(in.failure.number));
    field(out, "Description:  ", in.failure.description);
    field(out, "Source:       ", in.failure.source);
    if (in.sections.callStack) {
        std::vector<std::string> frames;
        for (const auto& l : in.callStack) frames.push_back(l.module + "." + l.procedure);
        section(out, "Call stack, innermost first", frames);
    }
    // Taken between two sections, so the head ends on a whole line. Anything added above this
    // point is kept even when the log has to cut the report.
    report.headSize = out.size();

    if (!in.customInfo.empty()) section(out, "Custom information", linesOf(in.customInfo));
    if (in.sections.lineNumber) {
        section(out, "Line numbers", {"Line numbers are not supported on this platform."});
    }
    if (in.sections.sysInfo) section(out, "System", diagnostics::systemInfo());
    if (in.sections.memInfo) section(out, "Memory", diagnostics::memoryInfo());
    if (in.sections.driveInfo) section(out, "Drives", diagnostics::driveInfo());
    if (in.sections.environmentInfo) section(out, "Environment", diagnostics::environmentInfo());
    if (in.sections.procListInfo) section(out, "Processes", diagnostics::processList());
    return report;
}

}  // namespace brevant
