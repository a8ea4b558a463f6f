#include "brevant/Diagnostics.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "brevant/EnvironmentRule.h"

extern char** environ;

namespace brevant::diagnostics {
namespace {

std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "Key:   value" lines of a /proc file, by key.
std::map<std::string, std::string> keyedLines(const std::filesystem::path& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto key = line.substr(0, colon);
        while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        out.emplace(std::move(key), std::move(value));
    }
    return out;
}

std::string megabytes(unsigned long long bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return buf;
}

std::string field(const std::string& label, const std::string& value) {
    std::string line = label + ":";
    line.resize(std::max<std::size_t>(line.size() + 1, 20), ' ');
    return line + value;
}

}  // namespace

std::vector<std::string> systemInfo() {
    std::vector<std::string> lines;
    struct utsname u {};
    if (::uname(&u) == 0) {
        lines.push_back(
            field("Kernel", std::string(u.sysname) + " " + u.release + " " + u.version));
        lines.push_back(field("Machine", u.machine));
        lines.push_back(field("Host", u.nodename));
    }
    if (const auto up = firstLine("/proc/uptime"); !up.empty()) {
        const double seconds = std::stod(up);
        const auto total = static_cast<long long>(seconds);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%lld d %02lld:%02lld:%02lld", total / 86400,
                      total / 3600 % 24, total / 60 % 60, total % 60);
        lines.push_back(field("Uptime", buf));
    }
    const auto cpu = keyedLines("/proc/cpuinfo");
    if (const auto it = cpu.find("model name"); it != cpu.end()) {
        lines.push_back(field("Processor", it->second));
    }
    lines.push_back(field("Processors online", std::to_string(::sysconf(_SC_NPROCESSORS_ONLN))));
    return lines;
}

std::vector<std::string> memoryInfo() {
    std::vector<std::string> lines;
    const auto mem = keyedLines("/proc/meminfo");
    for (const char* key : {"MemTotal", "MemAvailable", "SwapTotal", "SwapFree"}) {
        if (const auto it = mem.find(key); it != mem.end()) lines.push_back(field(key, it->second));
    }
    const auto self = keyedLines("/proc/self/status");
    for (const char* key : {"VmRSS", "VmHWM", "VmSize", "Threads"}) {
        if (const auto it = self.find(key); it != self.end()) {
            lines.push_back(field(std::string("Process ") + key, it->second));
        }
    }
    return lines;
}

std::vector<std::string> driveInfo() {
    std::vector<std::string> lines;
    std::ifstream mounts("/proc/self/mounts");
    std::string device, mountPoint, type, rest;
    while (mounts >> device >> mountPoint >> type && std::getline(mounts, rest)) {
        // Only file systems that hold files; the kernel's own pseudo file systems say nothing.
        if (device.empty() || device.front() != '/') continue;
        struct statvfs st {};
        if (::statvfs(mountPoint.c_str(), &st) != 0) continue;
        const auto size = static_cast<unsigned long long>(st.f_blocks) * st.f_frsize;
        const auto free = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
        lines.push_back(mountPoint + " (" + type + ", " + device + "): " + megabytes(free) +
                        " free of " + megabytes(size));
    }
    return lines;
}

std::vector<std::string> environmentInfo() {
    std::vector<std::string> lines;
    for (char** e = environ; e && *e; ++e) lines.push_back(environment::shownEntry(*e));
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> processList() {
    std::vector<std::pair<long, std::string>> processes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const auto command = firstLine(entry.path() / "comm");
        if (!command.empty()) processes.emplace_back(std::stol(name), command);
    }
    std::sort(processes.begin(), processes.end());
    std::vector<std::string> lines;
    for (const auto& [pid, command] : processes) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%7ld  ", pid);
        lines.push_back(buf + command);
    }
    return lines;
}

}  // namespace brevant::diagnostics
