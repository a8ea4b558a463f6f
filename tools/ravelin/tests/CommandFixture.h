#pragma once
// The fixture of the command's tests: a scratch folder of its own, with the registrations of
// the test doubles, and the command run with pipes or on a terminal.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "platform/component/Registry.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/ScratchFolder.h"

namespace ravelin::testing {

namespace fs = std::filesystem;

class RavelinCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // Registrations of the test doubles, and whatever `register` writes, stay in here.
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Binary content: seeded bytes of every value, a shorter sample the start of a longer one.
    static std::string sample(std::size_t size) {
        const platform::ByteArray bytes = platform::testing::randomBytes(size, kSampleSeed);
        return std::string(bytes.begin(), bytes.end());
    }
    static constexpr std::uint64_t kSampleSeed = 131;

    static Outcome ravelin(std::vector<std::string> args, std::string input = {},
                           std::map<std::string, std::string> env = {}) {
        return runRavelin({std::move(args), std::move(input), std::move(env)});
    }

    // Through the doubles library's own register entry point, into this test's data folder.
    static void registerDoubles() {
        void* library = dlopen(TEST_DOUBLES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto entry = reinterpret_cast<platform::entry::RegisterFn>(
            dlsym(library, platform::entry::kRegister));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry(), platform::entry::kOk);
        dlclose(library);
    }

    const platform::testing::ScratchFolder scratch_;
    const fs::path& dir_ = scratch_.folder();
};

}  // namespace ravelin::testing
