#pragma once
// Break a transfer between the two commands and send again: a relay between them lets a given
// number of the sender's bytes through and then holds the rest back, so that the break comes at
// a known place whatever the machine's speed; then the sender or the receiver is killed there
// (SIGKILL), and the file is sent again, straight to a new receiver on the same folder.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "tools/common/ExitStatus.h"
#include "tools/common/ProgressDisplay.h"
#include "tools/skiffline/tests/CommandFixture.h"

namespace skiffline::testing {

// Between a sender and a receiver on loopback: passes the receiver's bytes on, and the sender's
// up to `limit`, after which it takes and drops them. A close on either side closes the other.
class HoldingRelay {
public:
    HoldingRelay(int receiverPort, std::uint64_t limit) : limit_(limit) {
        listener_ = std::make_unique<RawListener>();
        thread_ = std::thread([this, receiverPort] { run(receiverPort); });
    }
    ~HoldingRelay() {
        stop_ = true;
        thread_.join();
    }
    int port() const { return listener_->port(); }
    std::uint64_t passed() const { return passed_; }

private:
    void run(int receiverPort) {
        auto sender = listener_->accept(20s);
        if (!sender) return;
        RawPeer receiver = RawPeer::connectTo(receiverPort);
        const int fds[2] = {fdOf(*sender), fdOf(receiver)};
        char buffer[64 * 1024];
        while (!stop_) {
            pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            for (int from = 0; from < 2; ++from) {
                if (p[from].revents == 0) continue;
                const ssize_t n = ::recv(fds[from], buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::shutdown(fds[1 - from], SHUT_RDWR);
                    return;
                }
                std::size_t pass = static_cast<std::size_t>(n);
                if (from == 0) {
                    pass = static_cast<std::size_t>(
                        std::min<std::uint64_t>(pass, limit_ - std::min(limit_, passed_.load())));
                    passed_ += pass;
                }
                if (pass > 0 &&
                    ::send(fds[1 - from], buffer, pass, MSG_NOSIGNAL) != static_cast<ssize_t>(pass))
                    return;
            }
        }
    }
    static int fdOf(const RawPeer& peer) { return peer.descriptor(); }

    std::uint64_t limit_;
    std::atomic<std::uint64_t> passed_{0};
    std::atomic<bool> stop_{false};
    std::unique_ptr<RawListener> listener_;
    std::thread thread_;
};

enum class Killed { Sender, Receiver };

struct Break {
    const char* name;
    Killed killed;
    double at;  // the share of the file let through before the kill
};

class BreakAndResume : public Skiffline {
protected:
    // The receiver's partial file of name, once it holds at least `bytes`; false when it did not
    // within the time.
    bool partialReaches(const std::string& name, std::uint64_t bytes) const {
        const fs::path partial = inbox() / (name + ".part");
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            const auto size = fs::file_size(partial, ec);
            if (!ec && size >= bytes) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Sends file as name through a relay that passes `share` of it, kills one side there, and
    // waits for the other to end with its failure. Returns the bytes the receiver kept.
    std::uint64_t breakAt(const std::string& file, const std::string& name, std::uint64_t size,
                          double share, Killed killed) {
        auto in = receiver({"--keep-partial"});
        // What passes: `share` of the file in data messages, and room for the handshake and the
        // announcement (the two sides speak inside TLS).
        const auto passing = static_cast<std::uint64_t>(static_cast<double>(size) * share);
        HoldingRelay relay(std::stoi(port()), passing + 8192);
        std::vector<std::string> args{"send", "127.0.0.1", std::to_string(relay.port()), file,
                                      name};
        CommandProcess out(args);
        // Data messages of the default 8192 bytes: four of them the code, the rest the chunk;
        // the records of TLS take less than 2 % beside them.
        const std::uint64_t whole = passing / 100 * 98 / 8192 * 8188;
        EXPECT_TRUE(partialReaches(name, whole)) << in->err();
        if (killed == Killed::Sender) {
            out.signal(SIGKILL);
            EXPECT_EQ(out.wait(), 128 + SIGKILL);
            EXPECT_EQ(in->wait(), tools::kExitTransferFailed) << in->err();
        } else {
            in->signal(SIGKILL);
            EXPECT_EQ(in->wait(), 128 + SIGKILL);
            EXPECT_EQ(out.wait(), tools::kExitTransferFailed) << out.err();
        }
        std::error_code ec;
        return fs::file_size(inbox() / (name + ".part"), ec);
    }

    // Sends file as name again, straight to a new receiver that keeps partial files, and
    // expects the whole file to arrive: the standard error of both sides.
    std::pair<std::string, std::string> sendAgain(const std::string& file, const std::string& name,
                                                  std::vector<std::string> senderOptions = {}) {
        auto in = receiver({"--keep-partial"});
        auto out = sender({file, name}, senderOptions);
        EXPECT_EQ(out->wait(), 0) << out->err();
        EXPECT_EQ(in->wait(), 0) << in->err();
        return {out->err(), in->err()};
    }

    // Every break of the table, each then sent again: the file arrives byte for byte, and both
    // sides say where it went on from.
    void breakAndResumeEach(const std::vector<Break>& breaks, std::uint64_t size) {
        const std::string content = sample(size);
        const std::string file = write("source.bin", content);
        for (const Break& b : breaks) {
            SCOPED_TRACE(b.name);
            fs::remove_all(inbox());
            fs::create_directories(inbox());
            const std::uint64_t kept = breakAt(file, "f.bin", size, b.at, b.killed);
            ASSERT_GT(kept, 0u);
            const auto [sent, received] = sendAgain(file, "f.bin");
            const std::string resumed = "resumed at " + tools::formatBytes(kept) + " of " +
                                        tools::formatBytes(size) + " (" + std::to_string(kept) +
                                        " of " + std::to_string(size) + " bytes)";
            EXPECT_THAT(sent, HasSubstr(resumed));
            EXPECT_THAT(received, HasSubstr(resumed));
            EXPECT_TRUE(read(inbox() / "f.bin") == content) << "the copy differs";
            EXPECT_EQ(this->received(), std::vector<std::string>{"f.bin"});
        }
    }
};

}  // namespace skiffline::testing
