/*
 * Reads and writes big-endian words in byte buffers, checking the position first so that a bad one
 * raises an error before memory is touched, and tells whether a file's length can be read.
 */
#include "cipher/framework/modEncryption.h"

#include "cipher/framework/ByteOrder.h"
#include "platform/component/Error.h"
#include "platform/files/Files.h"

namespace ravelin::modEncryption {
namespace {
void checkRange(const ByteArray& b, std::int64_t i) {
    // Compared in 64 bits, so the sum cannot wrap. With 5 bytes, i = 1 passes (5 > 5 is false) and
    // i = 2 fails (6 > 5).
    if (i < 0 || static_cast<std::uint64_t>(i) + 4 > b.size()) {
        throw platform::Error::standard(platform::errc::kSubscriptOutOfRange);
    }
}
}  // namespace

bool PathExists(const std::u16string& path) {
    return platform::files::fileLengthReadable(platform::files::toPath(path));
}

std::uint32_t ReadWordBE(const ByteArray& b, std::int64_t i) {
    checkRange(b, i);
    return bytes::load32be(b.data() + i);
}

void WriteWordBE(std::uint32_t w, ByteArray& b, std::int64_t i) {
    checkRange(b, i);
    bytes::store32be(b.data() + i, w);
}

}  // namespace ravelin::modEncryption
