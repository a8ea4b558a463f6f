#pragma once

#include <string>
#include <vector>

// The diagnostic sections of a report, read from Linux itself. Each returns its lines, raw (the
// report indents and escapes them); a reading that fails is left out rather than failing the
// report.
namespace brevant::diagnostics {

std::vector<std::string> systemInfo();       // kernel, host, uptime, processor
std::vector<std::string> memoryInfo();       // memory and the process's own use
std::vector<std::string> driveInfo();        // mounted file systems with free space
std::vector<std::string> environmentInfo();  // every name, values as EnvironmentRule.h says
std::vector<std::string> processList();      // the running processes

}  // namespace brevant::diagnostics
