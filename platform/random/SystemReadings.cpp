/*
 * Gathers readings that change over time: the pointer's position, a millisecond tick and a
 * snapshot of clocks and process counters; it also makes random identifiers. A pointer reading
 * goes through the calling thread's DisplayConnection, which opens on demand, and through one
 * table of libxcb functions loaded once for the process. CounterSnapshot::take() folds its sources
 * into a fixed array, and reading() combines one stored value with a fresh cycle count. Sources
 * may be absent: a clock that fails counts as 0, and without the library or a local display the
 * pointer reading returns false.
 */
#include "platform/random/SystemReadings.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "platform/random/Entropy.h"

namespace platform::random {
namespace {

std::uint64_t cycleCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#elif defined(__aarch64__)
    std::uint64_t ticks;
    // volatile keeps the compiler from merging two reads into one, which would make successive
    // readings equal.
    asm volatile("mrs %0, cntvct_el0" : "=r"(ticks));
    return ticks;
#else
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

std::uint64_t clockNanoseconds(clockid_t clock) {
    timespec t{};
    if (::clock_gettime(clock, &t) != 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
}

// The X protocol's C binding, loaded when first wanted rather than linked, with the layouts it
// publishes for the calls used here (the reply is QueryPointer's wire format).
namespace xcb {

struct Connection;
struct Setup;
struct GenericError;
// The library returns this by value, so its size and field order must match the library's own.
struct ScreenIterator {
    const std::uint32_t* screen;  // a screen begins with its root window
    int remaining;
    int index;
};
struct Cookie {
    unsigned int sequence;
};
// Only rootX and rootY are read; the fields before them put these at byte offsets 16 and 18.
struct QueryPointerReply {
    std::uint8_t responseType;
    std::uint8_t sameScreen;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint32_t root;
    std::uint32_t child;
    std::int16_t rootX;
    std::int16_t rootY;
    std::int16_t windowX;
    std::int16_t windowY;
    std::uint16_t mask;
    std::uint8_t pad[2];
};

struct Library {
    Connection* (*connect)(const char* display, int* screen) = nullptr;
    int (*connectionHasError)(Connection*) = nullptr;
    void (*disconnect)(Connection*) = nullptr;
    const Setup* (*getSetup)(Connection*) = nullptr;
    ScreenIterator (*setupRootsIterator)(const Setup*) = nullptr;
    void (*screenNext)(ScreenIterator*) = nullptr;
    Cookie (*queryPointer)(Connection*, std::uint32_t window) = nullptr;
    QueryPointerReply* (*queryPointerReply)(Connection*, Cookie, GenericError**) = nullptr;
    // True only when all eight functions were found. The pointers may be null otherwise, so open()
    // checks this before calling any.
    bool loaded = false;
};

template <class F>
bool bind(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(handle, name));
    return function != nullptr;
}

Library load() {
    Library lib;
    // The handle is not closed after a successful load, because the function pointers are valid
    // only while the library stays mapped.
    void* handle = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return lib;
    lib.loaded = bind(handle, "xcb_connect", lib.connect) &&
                 bind(handle, "xcb_connection_has_error", lib.connectionHasError) &&
                 bind(handle, "xcb_disconnect", lib.disconnect) &&
                 bind(handle, "xcb_get_setup", lib.getSetup) &&
                 bind(handle, "xcb_setup_roots_iterator", lib.setupRootsIterator) &&
                 bind(handle, "xcb_screen_next", lib.screenNext) &&
                 bind(handle, "xcb_query_pointer", lib.queryPointer) &&
                 bind(handle, "xcb_query_pointer_reply", lib.queryPointerReply);
    return lib;
}

const Library& library() {
    // Initialised once even if several threads arrive together; a failed load is remembered and
    // not tried again.
    static const Library lib = load();
    return lib;
}

}  // namespace xcb

// Only a display of this machine (":0", "unix:1.0"): reaching another host could block.
bool isLocalDisplay(const char* display) {
    if (!display) return false;
    std::string_view d = display;
    if (d.starts_with("unix")) d.remove_prefix(4);
    if (!d.starts_with(':')) return false;
    d.remove_prefix(1);
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // "unix:1.0" has become "1.0" by now, and both "1" and "0" must be digits. ":" leaves an empty
    // text, which digits() rejects, and "1.0.2" fails because its second part still holds a dot.
    const auto dot = d.find('.');
    if (dot == std::string_view::npos) return digits(d);
    return digits(d.substr(0, dot)) && digits(d.substr(dot + 1));
}

// This thread's connection to the display server, made at the first reading and again after
// one fails.
class DisplayConnection {
public:
    DisplayConnection() = default;
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;
    ~DisplayConnection() { close(); }

    bool readPointer(PointerPosition& position) {
        const auto& lib = xcb::library();
        // open() fails when the library is not loaded, so the calls below are reached only with
        // usable pointers.
        if (!connection_ && !open()) return false;
        xcb::GenericError* error = nullptr;
        xcb::QueryPointerReply* reply =
            lib.queryPointerReply(connection_, lib.queryPointer(connection_, root_), &error);
        // The library allocates the error and the caller frees it; free() accepts the null left
        // when there was none.
        std::free(error);
        // Without a reply the connection is dropped, so this reading fails and the next one
        // connects afresh. position has not been touched.
        if (!reply) {
            close();
            return false;
        }
        position = {reply->rootX, reply->rootY};
        std::free(reply);
        return true;
    }

private:
    bool open() {
        const auto& lib = xcb::library();
        const char* display = std::getenv("DISPLAY");
        if (!lib.loaded || !isLocalDisplay(display)) return false;
        int screen = 0;
        connection_ = lib.connect(display, &screen);
        // xcb_connect hands back an object even when connecting failed, so the error has to be
        // asked for, and that object still needs disconnecting.
        if (!connection_ || lib.connectionHasError(connection_)) {
            close();
            return false;
        }
        xcb::ScreenIterator it = lib.setupRootsIterator(lib.getSetup(connection_));
        // connect stored the screen number named by the display: for ":0.1" it is 1, and one step
        // leads from the first screen to the second. Checking remaining keeps the walk inside the
        // list.
        for (int i = 0; i < screen && it.remaining > 0; ++i) lib.screenNext(&it);
        if (it.remaining <= 0 || !it.screen) {
            close();
            return false;
        }
        root_ = *it.screen;
        return true;
    }

    // May be called repeatedly: the pointer is cleared, so the destructor does not disconnect a
    // second time after a failure.
    void close() {
        if (connection_) xcb::library().disconnect(connection_);
        connection_ = nullptr;
    }

    xcb::Connection* connection_ = nullptr;
    std::uint32_t root_ = 0;
};

// One per thread, so no lock guards it; it is closed when its thread ends.
thread_local DisplayConnection display;

}  // namespace

bool readPointerPosition(PointerPosition& position) {
    return display.readPointer(position);
}

std::int32_t tickCount() {
    const auto milliseconds = clockNanoseconds(CLOCK_MONOTONIC) / 1000000u;
    // Dropping the upper bits makes the count wrap: after 2147483648 ms, about 24.9 days, it turns
    // negative.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(milliseconds));
}

void CounterSnapshot::add(std::uint64_t value) {
    if (size_ < values_.size()) {
        // The upper half is folded in so that its changes count too: 0x100000002 becomes 2 ^ 1 =
        // 3. Values beyond the array's 96 places are dropped.
        values_[size_++] = static_cast<std::uint32_t>(value ^ (value >> 32));
    }
}

CounterSnapshot CounterSnapshot::take() {
    CounterSnapshot s;
    for (const clockid_t clock :
         {CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_MONOTONIC_RAW, CLOCK_BOOTTIME,
          CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID}) {
        s.add(clockNanoseconds(clock));
    }
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        for (const long v : {long(usage.ru_utime.tv_usec), long(usage.ru_stime.tv_usec),
                             usage.ru_maxrss, usage.ru_minflt, usage.ru_majflt, usage.ru_inblock,
                             usage.ru_oublock, usage.ru_nvcsw, usage.ru_nivcsw}) {
            s.add(static_cast<std::uint64_t>(v));
        }
    }
    // The numeric fields of the process's status line, after its parenthesised command name.
    char line[1024];
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, line, sizeof line - 1) : -1;
    if (fd >= 0) ::close(fd);
    if (n > 0) {
        const std::string_view text(line, static_cast<std::size_t>(n));
        // The command name may itself contain spaces, digits and parentheses, so only the last ')'
        // reliably ends it.
        const auto close = text.rfind(')');
        std::uint64_t value = 0;
        bool inNumber = false;
        // A number is stored when the character after it is seen, so one cut off by the end of the
        // buffer is left out. A minus sign only separates: "-1 20 " gives 1 and 20.
        for (std::size_t i = close == std::string_view::npos ? 0 : close + 1; i < text.size();
             ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                value = value * 10 + static_cast<std::uint64_t>(c - '0');
                inNumber = true;
            } else if (inNumber) {
                s.add(value);
                value = 0;
                inNumber = false;
            }
        }
    }
    s.add(cycleCounter());
    return s;
}

CounterSnapshot::Reading CounterSnapshot::reading(std::size_t k) const {
    const std::uint64_t cycles = cycleCounter();
    // k wraps around the stored values: with 20 of them, 21 picks values_[1]. An empty snapshot
    // uses 0 rather than dividing by zero.
    const std::uint32_t v = size_ ? values_[k % size_] : 0;
    Reading r;
    r.left = static_cast<std::int32_t>(cycles & 0xFFFF);
    r.top = static_cast<std::int32_t>((cycles >> 16) & 0xFFFF);
    // Bits 0 to 14 of v give the width and bits 15 to 29 the height: 0x18005 gives 5 and 3. The
    // corner comes from the cycle count, so the same k yields a different rectangle later. The
    // largest edge, 65535 + 32767, is far from overflowing.
    r.right = r.left + static_cast<std::int32_t>(v & 0x7FFF);
    r.bottom = r.top + static_cast<std::int32_t>((v >> 15) & 0x7FFF);
    r.count = static_cast<std::int32_t>((v ^ static_cast<std::uint32_t>(cycles)) & 0xFF);
    return r;
}

bool createUniqueIdentifier(std::array<std::uint8_t, 16>& identifier) {
    try {
        fillRandom(identifier.data(), identifier.size());
    } catch (const std::exception&) {
        return false;
    }
    // Version 4 in the high nibble of the third field (stored little-endian), variant 10xx.
    identifier[7] = static_cast<std::uint8_t>((identifier[7] & 0x0F) | 0x40);
    // Six bits are now fixed and 122 stay random; a byte of 0xFF here becomes 0xBF.
    identifier[8] = static_cast<std::uint8_t>((identifier[8] & 0x3F) | 0x80);
    return true;
}

}  // namespace platform::random
