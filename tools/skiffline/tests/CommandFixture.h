#pragma once
// The fixture of the command's tests: a scratch folder with a receive folder in it, files to
// send, and the two commands started side by side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/Bytes.h"
#include "platform/testing/RawPeer.h"
#include "platform/testing/ScratchFolder.h"
#include "tools/skiffline/tests/CommandProcess.h"

namespace skiffline::testing {

namespace fs = std::filesystem;
using platform::testing::RawListener;
using platform::testing::RawPeer;
using platform::testing::RefusingPort;
using platform::testing::wire;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The receiver's first line on standard error, as a regular expression: its key's fingerprint.
inline constexpr const char* kKeyLine = "skiffline: this receiver's key: [A-Z2-7-]+\n";
// What the sender says on standard error of a receiver that offers no TLS, as one.
inline constexpr const char* kPlainNote =
    "skiffline: the receiver cannot encrypt: the transfer is NOT ENCRYPTED "
    "\\(--require-encryption refuses such a receiver\\)\n";

// The receiver's standard error after the line with its key.
inline std::string withoutKeyLine(const std::string& err) {
    const std::string start = "skiffline: this receiver's key: ";
    if (!err.starts_with(start)) return err;
    return err.substr(err.find('\n') + 1);
}

class Skiffline : public ::testing::Test {
protected:
    Skiffline() { fs::create_directories(inbox()); }

    fs::path inbox() const { return dir_ / "in"; }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::string writeAt(const fs::path& file, const std::string& content) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    std::string write(const std::string& name, const std::string& content) const {
        return writeAt(dir_ / name, content);
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Binary content: seeded bytes of every value, a shorter sample the start of a longer one.
    static std::string sample(std::size_t size) {
        const platform::ByteArray bytes = platform::testing::randomBytes(size, kSampleSeed);
        return std::string(bytes.begin(), bytes.end());
    }
    static constexpr std::uint64_t kSampleSeed = 131;
    // The names in the receive folder and beneath it.
    std::vector<std::string> received() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(inbox()))
            names.push_back(fs::relative(e.path(), inbox()).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A receiver on loopback into inbox(), with the options given, listening.
    std::unique_ptr<CommandProcess> receiver(std::vector<std::string> options = {}) {
        std::vector<std::string> args{"receive", "--bind", "127.0.0.1",     "--port",
                                      "0",       "--dir",  inbox().string()};
        args.insert(args.end(), options.begin(), options.end());
        auto process = std::make_unique<CommandProcess>(args);
        port_ = process->listeningPort();
        EXPECT_GT(port_, 0) << process->err();
        return process;
    }
    // The last receiver's port.
    std::string port() const { return std::to_string(port_); }

    // A sender of this library as a raw peer, connected to the last receiver and past its
    // announcement of a.bin, 3000 bytes in chunks of 1000, and its first chunk, acknowledged.
    RawPeer senderMidway() const {
        RawPeer peer = RawPeer::connectTo(port_);
        const std::string greeting =
            wire("010$Skiffline/1 window=512 bytes=33554432 confirm=1 digest=sha256 tls=1$");
        EXPECT_EQ(peer.take(greeting.size()), greeting);
        peer.send(wire("010$a.bin$3000$Skiffline/1 chunk=1000 window=4$"));
        EXPECT_EQ(peer.take(4), wire("020$"));
        peer.send(wire("020$") + std::string(1000, 'x'));
        EXPECT_EQ(peer.take(4), wire("999$"));
        return peer;
    }

    // `skiffline send` to the last receiver: options, then LOCALFILE [REMOTEFILE].
    std::unique_ptr<CommandProcess> sender(
        std::vector<std::string> files, std::vector<std::string> options = {},
        CommandProcess::Streams streams = CommandProcess::Streams::Pipes) {
        std::vector<std::string> args{"send"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"127.0.0.1", port()});
        args.insert(args.end(), files.begin(), files.end());
        return std::make_unique<CommandProcess>(args, streams);
    }

    const platform::testing::ScratchFolder scratch_;
    const fs::path& dir_ = scratch_.folder();
    int port_ = 0;
};

}  // namespace skiffline::testing
