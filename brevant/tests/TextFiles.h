#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

// The brevant tests' files are text: the log and what is planted beside it.
namespace brevant::testing {

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

// Runs f on a thread of its own without effective capabilities, so that a read-only folder is
// read-only for it even when the tests run as root.
inline void withoutFileOverrides(const std::function<void()>& f) {
    std::thread([&] {
        if (::geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
            if (::syscall(SYS_capget, &header, data) != 0) std::abort();
            for (auto& d : data) d.effective = 0;
            if (::syscall(SYS_capset, &header, data) != 0) std::abort();
        }
        f();
    }).join();
}

}  // namespace brevant::testing
