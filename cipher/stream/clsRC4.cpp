/*
 * Derives a 256-entry permutation from the key text and XORs the keystream drawn from it onto
 * buffers and files. setKey leaves the permutation in state_, and each operation hands a copy of
 * it to a fresh Rc4Keystream, so state_ itself is not advanced by enciphering. Within one
 * operation the pieces must reach apply in order, since it is told no position.
 */
#include "cipher/stream/clsRC4.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <string_view>

#include "cipher/framework/ProgressSchedule.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"

namespace ravelin {

Rc4Keystream::Rc4Keystream(const std::array<std::uint8_t, 256>& state) {
    std::copy(state.begin(), state.end(), w_.begin());
}

void Rc4Keystream::apply(std::uint8_t* data, std::size_t size) {
    std::uint32_t* const w = w_.data();
    std::uint32_t i = i_, j = j_;
    const auto next = [&]() -> std::uint64_t {
        i = (i + 1) & 0xFF;
        const std::uint32_t a = w[i];
        j = (j + a) & 0xFF;
        const std::uint32_t b = w[j];
        w[i] = b;
        w[j] = a;
        // The swap leaves the sum of the two entries unchanged, so a + b still serves; it can
        // reach 510, hence the mask.
        return w[(a + b) & 0xFF];
    };
    // Eight keystream bytes gathered into one word and applied with one load and one store.
    constexpr bool kLittle = std::endian::native == std::endian::little;
    for (; size >= 8; size -= 8, data += 8) {
        std::uint64_t keystream = 0;
        // The shift puts the first keystream byte at the lowest address on either byte order,
        // matching the bytewise tail below.
        for (int k = 0; k < 8; ++k) keystream |= next() << (kLittle ? 8 * k : 56 - 8 * k);
        std::uint64_t word;
        std::memcpy(&word, data, 8);
        word ^= keystream;
        std::memcpy(data, &word, 8);
    }
    for (; size > 0; --size, ++data) *data ^= static_cast<std::uint8_t>(next());
    // w_ was permuted in place, so the indices must be stored with it for the next call to
    // continue.
    i_ = i;
    j_ = j;
}

clsRC4::clsRC4() : PatternCipherBase(kSurface) {}

void clsRC4::setKey(const std::u16string& Key) {
    if (Key == keyText_) return;
    keyText_ = Key;
    std::iota(state_.begin(), state_.end(), std::uint8_t{0});
    if (Key.empty()) throw platform::Error::standard(platform::errc::kDivisionByZero);
    // Key bytes past the 256th never reach the permutation.
    const auto key = platform::text::toAnsi(std::u16string_view(Key).substr(0, 256));
    std::uint8_t j = 0;
    for (std::size_t x = 0; x < 256; ++x) {
        // The cast wraps j modulo 256: for "Key" (75, 101, 121) it runs 75, 177, then 177 + 2 +
        // 121 = 300, giving 44.
        j = static_cast<std::uint8_t>(j + state_[x] + key[x % key.size()]);
        std::swap(state_[x], state_[j]);
    }
}

void clsRC4::EncryptByte(ByteArray& byteArray, const std::u16string& Key) {
    applyKeyArgument(Key);
    // Copies state_, so the key argument has to be applied first.
    Rc4Keystream keystream(state_);
    runInStretches(byteArray.size(), Progress, [&](std::size_t begin, std::size_t end) {
        keystream.apply(byteArray.data() + begin, end - begin);
    });
}

// The keystream goes on from piece to piece, as it would through the whole file at once.
void clsRC4::transformFile(FileDirection direction, const std::u16string& source,
                           const std::u16string& dest, const std::u16string& key) {
    transformFileByteByByte(
        source, dest, key, direction, [&](std::uint64_t) { return Rc4Keystream(state_); },
        [](Rc4Keystream& keystream, std::uint8_t* at, std::size_t begin, std::size_t end) {
            keystream.apply(at, end - begin);
        });
}

}  // namespace ravelin
