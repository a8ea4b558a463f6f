// The reference for bench/delayed-link and bench/loopback-transfer: one file over one plain TCP
// stream, with nothing of ours in the way. The sender hands the file to the kernel with sendfile;
// the sink writes what arrives to a new file, syncs it and closes, and the sender waits for that
// close, so that both commands end when the file is stored, as the transfer command's do. Socket
// buffers stay the kernel's own (no SO_SNDBUF or SO_RCVBUF, which would turn autotuning off).
//
//   bench_plain_stream receive PORT FILE   listen (0: the system chooses), print "listening on
//                                          PORT", take one connection into FILE (which must not
//                                          exist yet)
//   bench_plain_stream send HOST PORT FILE send FILE to an IPv4 HOST
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int fail(const char* what) {
    fprintf(stderr, "bench_plain_stream: %s: %s\n", what, strerror(errno));
    return 2;
}

int parsePort(const char* text, int lowest) {
    char* end = nullptr;
    const long port = strtol(text, &end, 10);
    return (*text && !*end && port >= lowest && port <= 65535) ? static_cast<int>(port) : -1;
}

sockaddr_in ipv4(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

int writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

int receiveFile(int port, const char* path) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0) return fail("socket");
    const int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = ipv4(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    if (bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("bind");
    if (listen(server, 1) != 0) return fail("listen");
    if (getsockname(server, reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail("getsockname");
    printf("listening on %d\n", ntohs(a.sin_port));
    fflush(stdout);

    const int peer = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return fail("accept");
    close(server);
    const int out = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return fail(path);
    static char buffer[256 * 1024];
    for (;;) {
        const ssize_t n = read(peer, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("read");
        if (n == 0) break;
        if (writeAll(out, buffer, static_cast<size_t>(n)) != 0) return fail(path);
    }
    if (fsync(out) != 0 || close(out) != 0) return fail(path);
    close(peer);
    return 0;
}

int sendFile(const char* host, int port, const char* path) {
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(path);
    struct stat st {};
    if (fstat(in, &st) != 0) return fail(path);
    sockaddr_in a = ipv4(port);
    if (inet_pton(AF_INET, host, &a.sin_addr) != 1) {
        fprintf(stderr, "bench_plain_stream: %s is not an IPv4 address\n", host);
        return 2;
    }
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return fail("socket");
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("connect");
    for (off_t offset = 0; offset < st.st_size;) {
        const ssize_t n = sendfile(s, in, &offset, static_cast<size_t>(st.st_size - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("sendfile");
    }
    // The sink closes once the file is stored; until then the transfer is not done.
    if (shutdown(s, SHUT_WR) != 0) return fail("shutdown");
    char byte;
    ssize_t n;
    while ((n = read(s, &byte, 1)) > 0 || (n < 0 && errno == EINTR)) {
    }
    if (n < 0) return fail("read");
    close(s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "receive") == 0 && parsePort(argv[2], 0) >= 0) {
        return receiveFile(parsePort(argv[2], 0), argv[3]);
    }
    if (argc == 5 && strcmp(argv[1], "send") == 0 && parsePort(argv[3], 1) > 0) {
        return sendFile(argv[2], parsePort(argv[3], 1), argv[4]);
    }
    fprintf(stderr,
            "usage: bench_plain_stream receive PORT FILE\n"
            "       bench_plain_stream send HOST PORT FILE\n");
    return 2;
}
