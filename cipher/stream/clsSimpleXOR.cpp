#include "cipher/stream/clsSimpleXOR.h"

#include <algorithm>
#include <numeric>

#include "cipher/framework/ProgressSchedule.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

// Long enough that the per-run overhead vanishes, short enough to stay in the first-level cache.
constexpr std::size_t kRunBytes = 4096;
// Runs that are also a whole number of vectors leave the vector loop no scalar tail.
constexpr std::size_t kVectorBytes = 64;

void xorInto(std::uint8_t* __restrict data, const std::uint8_t* __restrict pattern,
             std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) data[i] ^= pattern[i];
}

}  // namespace

clsSimpleXOR::clsSimpleXOR() : PatternCipherBase(kSurface) {}

void clsSimpleXOR::setKey(const std::u16string& Key) {
    // A new instance remembers the empty text too, with no key bytes behind it: assigning it
    // leaves the instance without a key.
    if (Key == keyText_) return;
    keyText_ = Key;
    keySet_ = true;
    keyLength_ = Key.size();
    pattern_.clear();
    run_ = 0;
    if (keyLength_ == 0) return;
    const std::size_t tiled = std::lcm(keyLength_, kVectorBytes);
    const std::size_t unit = tiled <= kRunBytes ? tiled : keyLength_;
    run_ = (kRunBytes + unit - 1) / unit * unit;
    const ByteArray key = platform::text::toAnsi(Key);
    pattern_.resize(run_ + keyLength_ - 1);
    for (std::size_t p = 0; p < pattern_.size(); p += keyLength_) {
        std::copy_n(key.begin(), std::min(keyLength_, pattern_.size() - p), pattern_.begin() + p);
    }
}

// A handler may have set the empty key at the event before: the stretch then fails at its first
// byte, as the next byte of a byte-by-byte pass would.
void clsSimpleXOR::xorStretch(std::uint8_t* at, std::size_t begin, std::size_t end) const {
    checkKeyFor(end - begin);
    const std::uint8_t* const phase = pattern_.data() + begin % keyLength_;
    for (std::size_t p = 0; p < end - begin; p += run_)
        xorInto(at + p, phase, std::min(run_, end - begin - p));
}

// Both fail at the first byte, before anything is changed.
void clsSimpleXOR::checkKeyFor(std::uint64_t length) const {
    if (length == 0) return;
    if (!keySet_) throw platform::Error::standard(platform::errc::kSubscriptOutOfRange);
    if (keyLength_ == 0) throw platform::Error::standard(platform::errc::kDivisionByZero);
}

void clsSimpleXOR::EncryptByte(ByteArray& byteArray, const std::u16string& Key) {
    applyKeyArgument(Key);
    checkKeyFor(byteArray.size());
    runInStretches(byteArray.size(), Progress, [&](std::size_t begin, std::size_t end) {
        xorStretch(byteArray.data() + begin, begin, end);
    });
}

void clsSimpleXOR::transformPieces(FileDirection, const fileroad::SourceFile& source,
                                   fileroad::Output& output) {
    transformByteByByte(
        source, output,
        [&](std::uint64_t length) {
            checkKeyFor(length);
            return 0;
        },
        [&](int, std::uint8_t* at, std::size_t begin, std::size_t end) {
            xorStretch(at, begin, end);
        });
}

std::u16string clsSimpleXOR::EncryptString(const std::u16string& Text, const std::u16string& Key) {
    if (Text.empty()) return {};
    return PatternCipherBase::EncryptString(Text, Key);
}

std::u16string clsSimpleXOR::DecryptString(const std::u16string& Text, const std::u16string& Key) {
    if (Text.empty()) return {};
    return PatternCipherBase::DecryptString(Text, Key);
}

}  // namespace ravelin
