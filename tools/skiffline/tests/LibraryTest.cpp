// The command is a host of the controls' library like any other: without the library beside the
// component layer it runs with, it says which file it looked for, and nothing listens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/testing/ScratchFolder.h"
#include "skiffline/Library.h"
#include "tools/skiffline/tests/CommandProcess.h"

namespace skiffline::testing {
namespace {

namespace fs = std::filesystem;

// An environment variable set for the processes started in its lifetime.
class EnvironmentFor final {
public:
    EnvironmentFor(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentFor() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvironmentFor(const EnvironmentFor&) = delete;
    EnvironmentFor& operator=(const EnvironmentFor&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(SkifflineLibrary, WithoutTheLibraryTheCommandNamesItAndListensNowhere) {
    // The component layer alone in a folder of its own, found there before the build tree's.
    const platform::testing::ScratchFolder dir;
    const fs::path lonely = dir / "lib";
    fs::create_directories(lonely);
    fs::copy_file(COMPONENT_LIBRARY_PATH, lonely / fs::path(COMPONENT_LIBRARY_PATH).filename());
    fs::create_directories(dir / "in");
    const EnvironmentFor libraries("LD_LIBRARY_PATH", lonely.string());
    CommandProcess in({"receive", "--dir", (dir / "in").string()});
    EXPECT_EQ(in.wait(), 2);
    EXPECT_EQ(in.out(), "") << "no \"listening on\" line";
    EXPECT_THAT(in.err(), ::testing::HasSubstr("error 429 \"Component can't create object\"\n"
                                               "skiffline: the transfer controls cannot be "
                                               "created from " +
                                               (lonely / skiffline::kLibraryFileName).string() +
                                               ": no such file\n"));
}

}  // namespace
}  // namespace skiffline::testing
