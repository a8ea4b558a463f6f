#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// A folder of a test's own, below the build's scratch folder (TEST_SCRATCH_DIR, which the build
// sets for every suite), so that tests running side by side never meet and nothing is written
// outside the build. Removed again with the object.
namespace platform::testing {

using Bytes = std::vector<std::uint8_t>;

class ScratchFolder {
public:
    // Named after the running test, or after `name` outside one (a suite's shared folder).
    explicit ScratchFolder(std::string name = currentTestName()) {
        // A parameterised test's name holds a '/', which must not make a folder of its own.
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = root() / (name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path operator/(const std::string& name) const { return folder_ / name; }
    // The path as the published file operations take it.
    std::u16string path(const std::string& name) const { return (folder_ / name).u16string(); }
    std::size_t entryCount() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder_),
                                                      std::filesystem::directory_iterator()));
    }

private:
    static std::filesystem::path root() {
#ifdef TEST_SCRATCH_DIR
        return TEST_SCRATCH_DIR;
#else
        return std::filesystem::temp_directory_path();
#endif
    }
    static std::string currentTestName() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return test ? std::string(test->test_suite_name()) + "." + test->name() : "suite";
    }

    std::filesystem::path folder_;
};

inline void writeFile(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Said where it happens: a file cut short (a full disk) would otherwise show only as a
    // mismatch of contents further on.
    if (!out) ADD_FAILURE() << "could not write " << file << ": " << std::strerror(errno);
}
inline Bytes readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A fixture for tests that work on files in a scratch folder.
class ScratchTest : public ::testing::Test {
protected:
    std::u16string path(const std::string& name) const { return scratch_.path(name); }
    static void write(const std::u16string& file, const Bytes& bytes) {
        writeFile(std::filesystem::path(file), bytes);
    }
    static Bytes read(const std::u16string& file) { return readFile(std::filesystem::path(file)); }
    static bool exists(const std::u16string& file) { return std::filesystem::exists(file); }

    ScratchFolder scratch_;
};

// The user's data folder ($XDG_DATA_HOME, where registration entries and key containers live)
// moved into a scratch folder for the object's lifetime, so that nothing reaches the real one.
class ScratchDataHome {
public:
    explicit ScratchDataHome(std::string name = "data-home") : folder_(std::move(name)) {
        if (const char* previous = std::getenv("XDG_DATA_HOME")) saved_ = previous;
        point(folder_.folder());
    }
    ~ScratchDataHome() {
        if (saved_) {
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    ScratchDataHome(const ScratchDataHome&) = delete;
    ScratchDataHome& operator=(const ScratchDataHome&) = delete;

    const std::filesystem::path& folder() const { return folder_.folder(); }
    // Points the data folder elsewhere (a test of what happens when it is unusable).
    static void point(const std::filesystem::path& folder) {
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }

private:
    ScratchFolder folder_;
    std::optional<std::string> saved_;
};

}  // namespace platform::testing
