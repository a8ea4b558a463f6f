/*
 * Forwards one TCP connection with four threads, a reader and a writer for each direction, started
 * by an acceptor thread once both ends are connected. A reader stamps what it receives with a due
 * time and queues it; the writer sleeps until that time and sends it. The two share the queue and
 * its byte count under the direction's mutex. The end of a stream travels through the same queue
 * as an empty piece, so it cannot overtake data. The destructor shuts the sockets down to wake
 * blocked threads, joins them, and then closes the descriptors.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A link with a delay for the transfer benchmark: a loopback proxy that accepts one connection,
// connects on to a target port, and hands every byte on in each direction only delay after it
// came, as a long line does. Bytes in flight are bounded (the line's capacity, like a path's
// buffers), so a sender that outruns the link waits, as TCP makes it wait on a real one.
namespace bench {

class DelayedLink {
public:
    using Clock = std::chrono::steady_clock;

    DelayedLink(int targetPort, std::chrono::microseconds delay, std::size_t capacity)
        : targetPort_(targetPort), delay_(delay), capacity_(capacity) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel choose a free port, which getsockname reads back for port().
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, since run() uses the listener set up above. A client may connect before
        // accept is reached; the listen backlog holds it.
        acceptor_ = std::thread([this] { run(); });
    }
    ~DelayedLink() {
        ::shutdown(listener_, SHUT_RDWR);
        // run() fills fds_ and pumps_, so both can be read without a lock once it has ended.
        acceptor_.join();
        // Ends blocked receives and makes sends fail. A writer still sleeps until its pending
        // pieces are due, so destruction can take about one delay.
        for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        for (auto& t : pumps_) t.join();
        ::close(listener_);
        // Closed after the joins, so no thread can use a descriptor number that has been given to
        // another file.
        for (const int fd : fds_) ::close(fd);
    }
    DelayedLink(const DelayedLink&) = delete;
    DelayedLink& operator=(const DelayedLink&) = delete;

    int port() const { return port_; }

private:
    struct Piece {
        Clock::time_point due;
        std::vector<char> bytes;  // empty: the end of the stream
    };
    // One direction: what was read waits for its time, then goes.
    struct Direction {
        std::mutex m;
        std::condition_variable changed;
        std::deque<Piece> pieces;
        // Bytes received and not yet sent, including the piece the writer has already taken out.
        std::size_t queued = 0;
    };

    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    // Turns off Nagle's algorithm, which could hold back small writes and add to the configured
    // delay.
    static void noDelay(int fd) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    void run() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // This is also the way out when the destructor shuts the listener down before a client
        // came.
        if (client < 0) return;
        const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(targetPort_);
        if (::connect(target, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(target);
            // fds_ and pumps_ are still empty here, so the destructor has just the acceptor and
            // the listener to deal with.
            return;
        }
        noDelay(client);
        noDelay(target);
        fds_ = {client, target};
        for (auto [from, to, d] :
             {std::tuple{client, target, &forward_}, std::tuple{target, client, &backward_}}) {
            pumps_.emplace_back([this, from, d] { read(from, *d); });
            pumps_.emplace_back([this, to, d] { write(to, *d); });
        }
    }

    void read(int from, Direction& d) {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
            std::unique_lock lock(d.m);
            // The test comes before the piece is added, so the queue can exceed capacity by up to
            // one read of 256 KiB. While this waits nothing is received, the socket buffers fill
            // and TCP holds the sender back.
            d.changed.wait(lock, [&] { return d.queued < capacity_; });
            // A receive error is passed on as an ordinary end of the stream.
            if (n <= 0) {
                d.pieces.push_back({Clock::now() + delay_, {}});
                d.changed.notify_all();
                return;
            }
            d.pieces.push_back(
                {Clock::now() + delay_, std::vector<char>(buffer.begin(), buffer.begin() + n)});
            d.queued += static_cast<std::size_t>(n);
            d.changed.notify_all();
        }
    }

    void write(int to, Direction& d) {
        for (;;) {
            Piece piece;
            {
                std::unique_lock lock(d.m);
                d.changed.wait(lock, [&] { return !d.pieces.empty(); });
                // Taken out under the lock and sent without it, so the reader can go on queueing
                // while this thread sleeps.
                piece = std::move(d.pieces.front());
                d.pieces.pop_front();
            }
            // Due times follow queue order. With a delay of 10 ms, pieces queued at 0 and 2 ms
            // leave at 10 and 12 ms, so the delay does not add up over pieces.
            std::this_thread::sleep_until(piece.due);
            // Closes just the sending half, so the opposite direction can still deliver its data.
            if (piece.bytes.empty()) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            for (std::size_t done = 0; done < piece.bytes.size();) {
                const ssize_t n =
                    ::send(to, piece.bytes.data() + done, piece.bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            std::lock_guard lock(d.m);
            // The whole piece is subtracted even when a send failed; otherwise the reader could
            // wait for room for ever.
            d.queued -= piece.bytes.size();
            d.changed.notify_all();
        }
    }

    int targetPort_;
    std::chrono::microseconds delay_;
    std::size_t capacity_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
    std::vector<int> fds_;
    Direction forward_, backward_;
};

}  // namespace bench
