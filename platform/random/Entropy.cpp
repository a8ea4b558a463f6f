/*
 * Fills buffers from the kernel's getrandom, looping because one call may deliver fewer bytes than
 * asked, and reports failure as std::system_error.
 */
#include "platform/random/Entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace platform::random {

void fillRandom(void* data, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::getrandom(out, size, 0);
        if (n < 0) {
            // A signal interrupted the call before it delivered anything, so it is simply
            // repeated.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::uint32_t randomWord31() {
    std::uint32_t w = 0;
    fillRandom(&w, sizeof w);
    return w & 0x7FFFFFFF;
}

}  // namespace platform::random
