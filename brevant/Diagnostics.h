#pragma once

#include <string>
#include <string_view>
#include <vector>

// The diagnostic sections of a report, read from Linux itself. Each returns its lines; a reading
// that fails is left out rather than failing the report.
namespace brevant::diagnostics {

std::vector<std::string> systemInfo();       // kernel, host, uptime, processor
std::vector<std::string> memoryInfo();       // memory and the process's own use
std::vector<std::string> driveInfo();        // mounted file systems with free space
std::vector<std::string> environmentInfo();  // the environment, secrets masked
std::vector<std::string> processList();      // the running processes

// True for variable names that suggest a secret (KEY, TOKEN, PASSWORD, ...), in any case.
bool looksSecret(std::string_view variableName);

}  // namespace brevant::diagnostics
