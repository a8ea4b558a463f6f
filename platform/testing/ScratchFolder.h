#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ravelin::testing {

// A fixture for tests that work on files: a folder of their own (tests run side by side), removed
// afterwards, and whole-file reads and writes.
class ScratchFolder : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override {
        // A parameterised test's name holds a '/', which must not make a folder of its own.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = std::filesystem::temp_directory_path() /
                  ("ravelin-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::u16string path(const char* name) const { return (folder_ / name).u16string(); }
    static void write(const std::u16string& file, const Bytes& bytes) {
        std::ofstream(std::filesystem::path(file), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static Bytes read(const std::u16string& file) {
        std::ifstream in(std::filesystem::path(file), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static bool exists(const std::u16string& file) { return std::filesystem::exists(file); }

private:
    std::filesystem::path folder_;
};

}  // namespace ravelin::testing
