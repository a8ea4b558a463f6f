#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Every kind of thing a destination path can name, made in a test's folder, for the tests of
// what a regular file may replace: nothing, a regular file, a symbolic link to one, and the kinds
// that must be refused. No device of the machine is ever given as a destination itself: the
// device is a node of the folder's own (where the test may make one) and the link points at
// /dev/null, so that a replacement that should have been refused harms nothing outside the
// folder.
namespace platform::testing {

struct DestinationKind {
    std::string name;                     // for SCOPED_TRACE
    std::filesystem::path dest;           // what to name as the destination
    std::filesystem::path replaced{};     // the file that takes the result; empty when refused
    mode_t mode = 0;                      // the mode the result must have
    std::filesystem::file_type before{};  // what dest was (refused kinds stay so)
};

// What the umask leaves of 0666: the mode of a new file.
inline mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

inline std::vector<DestinationKind> destinationKinds(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const auto file = [&](const std::string& name, mode_t mode) {
        const fs::path path = folder / name;
        std::ofstream(path) << "the earlier content";
        ::chmod(path.c_str(), mode);
        return path;
    };
    std::vector<DestinationKind> kinds;
    kinds.push_back({"absent", folder / "absent", folder / "absent", newFileMode()});
    kinds.push_back({"regular file", file("regular", 0640), folder / "regular", 0640});
    const fs::path target = file("target", 0604);
    fs::create_symlink(target, folder / "link-to-file");
    kinds.push_back({"link to a file", folder / "link-to-file", target, 0604});
    fs::create_symlink("/dev/null", folder / "link-to-device");
    kinds.push_back({"link to a device", folder / "link-to-device"});
    if (::mknod((folder / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        kinds.push_back({"device", folder / "device"});
    }
    ::mkfifo((folder / "fifo").c_str(), 0600);
    kinds.push_back({"FIFO", folder / "fifo"});
    fs::create_directory(folder / "folder");
    kinds.push_back({"folder", folder / "folder"});
    fs::create_symlink(folder / "nothing-here", folder / "link-to-nothing");
    kinds.push_back({"link to nothing", folder / "link-to-nothing"});
    for (auto& kind : kinds) kind.before = fs::symlink_status(kind.dest).type();
    return kinds;
}

// The destination was replaced with `content` and the mode it should have, or, refused, is the
// kind of thing it was; either way no temporary is left in the folder.
inline void expectOutcome(const DestinationKind& kind, bool succeeded, const std::string& content,
                          std::size_t entriesBefore) {
    namespace fs = std::filesystem;
    const fs::path folder = kind.dest.parent_path();
    if (kind.replaced.empty()) {
        EXPECT_FALSE(succeeded) << "refused";
        EXPECT_EQ(fs::symlink_status(kind.dest).type(), kind.before);
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
    } else {
        EXPECT_TRUE(succeeded);
        std::ifstream in(kind.replaced, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
        struct stat st {};
        EXPECT_EQ(::lstat(kind.replaced.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, kind.mode);
        EXPECT_EQ(fs::symlink_status(kind.dest).type(),
                  kind.name == "absent" ? fs::file_type::regular : kind.before)
            << "a link stays a link";
    }
    const auto entries = static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    EXPECT_EQ(entries, entriesBefore + (kind.name == "absent" && succeeded ? 1 : 0))
        << "no temporary left";
}

}  // namespace platform::testing
