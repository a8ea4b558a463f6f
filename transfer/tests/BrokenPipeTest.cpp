// A host that does not ignore SIGPIPE, whose receiver drops the connection: the transfer fails
// and is told as a failure, and the host's process goes on, whichever way the chunks were sent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "transfer/FileOUT.h"
#include "transfer/SigpipeHeld.h"
#include "transfer/tests/ControlsSupport.h"

namespace skiffline {
namespace {

using testing::Bytes;
using testing::wire;

bool sigpipeEndsTheProcess() {
    struct sigaction action {};
    return ::sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_DFL;
}

// A host that does not ignore SIGPIPE, for the test's lifetime: whatever ran before in this
// process (Qt ignores SIGPIPE once it first writes to a socket) is set aside and put back.
class SigpipeAtDefault {
public:
    SigpipeAtDefault() {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(SIGPIPE, &fallback, &previous_);
    }
    ~SigpipeAtDefault() { ::sigaction(SIGPIPE, &previous_, nullptr); }
    SigpipeAtDefault(const SigpipeAtDefault&) = delete;
    SigpipeAtDefault& operator=(const SigpipeAtDefault&) = delete;

private:
    struct sigaction previous_ {};
};

bool sigpipePending() {
    sigset_t set;
    return ::sigpending(&set) == 0 && sigismember(&set, SIGPIPE) == 1;
}

bool sigpipeBlocked() {
    sigset_t mask;
    return ::pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, SIGPIPE) == 1;
}

sigset_t onlySigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

// A write into a pipe whose reading end is closed raises SIGPIPE, as a send on a connection the
// peer dropped does; returns the write's errno.
int writeToAClosedPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    ::close(ends[0]);
    const ssize_t n = ::write(ends[1], "x", 1);
    const int error = n < 0 ? errno : 0;
    ::close(ends[1]);
    return error;
}

TEST(BrokenPipe, AWriteHeldFailsWithoutTheSignal) {
    const SigpipeAtDefault atDefault;
    ASSERT_TRUE(sigpipeEndsTheProcess());
    int error = 0;
    {
        const SigpipeHeld held;
        error = writeToAClosedPipe();
    }
    EXPECT_EQ(error, EPIPE);
    EXPECT_FALSE(sigpipePending()) << "the signal the write raised is taken back";
    EXPECT_FALSE(sigpipeBlocked()) << "the thread's mask is as it was";
}

// A host that blocks SIGPIPE itself keeps its mask, and a signal that was already pending stays
// for it to take.
TEST(BrokenPipe, AHostsOwnBlockAndPendingSignalAreLeftAsTheyWere) {
    const sigset_t pipe = onlySigpipe();
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipe, &before), 0);
    {
        const SigpipeHeld held;
        EXPECT_EQ(writeToAClosedPipe(), EPIPE);
    }
    EXPECT_FALSE(sigpipePending());
    EXPECT_TRUE(sigpipeBlocked());
    ::pthread_kill(::pthread_self(), SIGPIPE);
    {
        const SigpipeHeld held;
        EXPECT_EQ(writeToAClosedPipe(), EPIPE);
    }
    EXPECT_TRUE(sigpipePending()) << "the host's own signal";
    const timespec now{};
    EXPECT_EQ(::sigtimedwait(&pipe, nullptr, &now), SIGPIPE);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A receiver on a thread of its own, on plain sockets: Qt sets SIGPIPE to be ignored, process
// wide, before its own first write, so a receiver written with Qt in this process would make the
// host one that ignores the signal. It greets with a window of a gigabyte, asks for the data,
// takes `after` bytes and resets the connection.
class DroppingReceiver {
public:
    explicit DroppingReceiver(std::size_t after) : server_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(server_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(server_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            ::listen(server_, 1) == 0) {
            port_ = ntohs(address.sin_port);
        }
        thread_ = std::thread([this, after] { serve(after); });
    }
    ~DroppingReceiver() {
        ::shutdown(server_, SHUT_RDWR);  // an accept that never got its connection returns
        thread_.join();
        ::close(server_);
    }
    DroppingReceiver(const DroppingReceiver&) = delete;
    DroppingReceiver& operator=(const DroppingReceiver&) = delete;

    std::int32_t port() const { return port_; }
    bool dropped() const { return dropped_; }

private:
    void serve(std::size_t after) {
        const int peer = ::accept(server_, nullptr, nullptr);
        if (peer < 0) return;
        const std::string hello = wire("010$Skiffline/1 window=65535 bytes=1073741824$020$");
        std::size_t got = 0;
        if (::send(peer, hello.data(), hello.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(hello.size())) {
            char buffer[64 * 1024];
            while (got < after) {
                const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
        }
        dropped_ = got >= after;
        const linger abortive{1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(peer);
    }

    int server_;
    std::int32_t port_ = 0;
    std::atomic<bool> dropped_ = false;
    std::thread thread_;
};

struct Dropped {
    const char* name;
    std::int16_t packetSize;
    std::size_t after;  // bytes the receiver takes before it resets the connection
};

// The sender keeps a large window in flight, so its sends meet the reset: chunks of a small
// packet go several to a call, long ones straight from the file.
TEST(BrokenPipe, ASenderWhoseReceiverResetsTheConnectionFailsAndItsHostLivesOn) {
    testing::ensureApplication();
    const SigpipeAtDefault atDefault;
    ASSERT_TRUE(sigpipeEndsTheProcess());
    testing::ScratchFolder dir;
    const auto source = dir / "source.bin";
    testing::writeFile(source, testing::randomBytes(16 << 20, 3));
    const Dropped cases[] = {
        {"small chunks, early", 1028, 64 << 10},
        {"small chunks, later", 1028, 2 << 20},
        {"long chunks, early", 32767, 64 << 10},
        {"long chunks, later", 32767, 2 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DroppingReceiver receiver(c.after);
        ASSERT_NE(receiver.port(), 0);
        FileOUT out;
        testing::EventLog log;
        log.attach(out);
        out.setLocalFile(testing::u16(source));
        out.setRemoteFile(u"a.bin");
        out.setRemoteIP(u"127.0.0.1");
        out.setRemotePort(receiver.port());
        out.setPacketSize(c.packetSize);
        out.Connect();
        ASSERT_TRUE(testing::waitFor([&] { return log.hasPrefix("SockError"); }))
            << ::testing::PrintToString(log.entries);
        EXPECT_TRUE(receiver.dropped());
        EXPECT_FALSE(log.has("FileComplete"));
    }
}

}  // namespace
}  // namespace skiffline
