#include "cipher/wide/clsSerpent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "cipher/framework/ByteOrder.h"
#include "cipher/framework/CriticalPath.h"
#include "cipher/wide/clsSerpent_sboxes.h"
#include "platform/component/ClassBuilder.h"
#include "platform/component/EventPump.h"
#include "platform/text/CodePage.h"
#include "platform/text/Hex.h"

namespace ravelin {
namespace serpent {
namespace {

constexpr std::uint32_t kPhi = 0x9E3779B9;

// clang-format off
// The S-boxes of the published cipher, S0..S7, indexed by the input nibble.
constexpr std::uint8_t kSboxes[8][16] = {
    { 3,  8, 15,  1, 10,  6,  5, 11, 14, 13,  4,  2,  7,  0,  9, 12},
    {15, 12,  2,  7,  9,  0,  5, 10,  1, 11, 14,  8,  6, 13,  3,  4},
    { 8,  6,  7,  9,  3, 12, 10, 15, 13,  1, 14,  4,  0, 11,  5,  2},
    { 0, 15, 11,  8, 12,  9,  6,  3, 13,  1,  2,  4, 10,  7,  5, 14},
    { 1, 15,  8,  3, 12,  0, 11,  6,  2,  5,  4, 10,  9, 14,  7, 13},
    {15,  5,  2, 11,  4, 10,  9, 12,  0,  3, 14,  8, 13,  6,  7,  1},
    { 7,  2, 12,  5,  8,  4,  6, 11, 14,  9,  1, 15, 13,  3, 10,  0},
    { 1, 13, 15,  0, 14,  8,  2, 11,  7,  4, 12, 10,  9,  3,  5,  6},
};
// clang-format on

// A circuit computes its table when, fed the sixteen nibbles 0..15 as columns 0..15, it gives
// back column j = table[j].
template <int I, bool Inverse>
constexpr bool circuitMatchesTable() {
    Bitslice<std::uint32_t> b{0xAAAA, 0xCCCC, 0xF0F0, 0xFF00};
    if constexpr (Inverse) {
        InverseSbox<I>::apply(b);
    } else {
        Sbox<I>::apply(b);
    }
    for (int j = 0; j < 16; ++j) {
        const int out = int((b.x0 >> j) & 1) | int((b.x1 >> j) & 1) << 1 |
                        int((b.x2 >> j) & 1) << 2 | int((b.x3 >> j) & 1) << 3;
        const int expected =
            Inverse ? int(std::find(kSboxes[I], kSboxes[I] + 16, j) - kSboxes[I]) : kSboxes[I][j];
        if (out != expected) return false;
    }
    return true;
}
template <int... I>
constexpr bool allCircuitsMatch(std::integer_sequence<int, I...>) {
    return (... && (circuitMatchesTable<I, false>() && circuitMatchesTable<I, true>()));
}
static_assert(allCircuitsMatch(std::make_integer_sequence<int, 8>{}));

template <int N, class W>
[[gnu::always_inline]] constexpr void rotateLeft(W& x) {
    x = (x << N) | (x >> (32 - N));
}
template <int N, class W>
[[gnu::always_inline]] constexpr void rotateRight(W& x) {
    x = (x >> N) | (x << (32 - N));
}

template <class W>
[[gnu::always_inline]] inline void linearTransform(Bitslice<W>& b) {
    rotateLeft<13>(b.x0);
    rotateLeft<3>(b.x2);
    b.x1 ^= b.x0 ^ b.x2;
    b.x3 ^= b.x2 ^ (b.x0 << 3);
    rotateLeft<1>(b.x1);
    rotateLeft<7>(b.x3);
    b.x0 ^= b.x1 ^ b.x3;
    b.x2 ^= b.x3 ^ (b.x1 << 7);
    rotateLeft<5>(b.x0);
    rotateLeft<22>(b.x2);
}

template <class W>
[[gnu::always_inline]] inline void inverseLinearTransform(Bitslice<W>& b) {
    rotateRight<22>(b.x2);
    rotateRight<5>(b.x0);
    b.x2 ^= b.x3 ^ (b.x1 << 7);
    b.x0 ^= b.x1 ^ b.x3;
    rotateRight<7>(b.x3);
    rotateRight<1>(b.x1);
    b.x3 ^= b.x2 ^ (b.x0 << 3);
    b.x1 ^= b.x0 ^ b.x2;
    rotateRight<3>(b.x2);
    rotateRight<13>(b.x0);
}

template <class W>
[[gnu::always_inline]] inline void mixKey(Bitslice<W>& b, const std::array<std::uint32_t, 4>& k) {
    b.x0 ^= k[0];
    b.x1 ^= k[1];
    b.x2 ^= k[2];
    b.x3 ^= k[3];
}

template <int R, class W>
[[gnu::always_inline]] inline void encryptRound(Bitslice<W>& b, const Cipher::RoundKeys& k) {
    mixKey(b, k[R]);
    Sbox<R % 8>::apply(b);
    if constexpr (R < 31) {
        linearTransform(b);
    } else {
        mixKey(b, k[32]);
    }
}

template <int R, class W>
[[gnu::always_inline]] inline void decryptRound(Bitslice<W>& b, const Cipher::RoundKeys& k) {
    if constexpr (R == 31) {
        mixKey(b, k[32]);
    } else {
        inverseLinearTransform(b);
    }
    InverseSbox<R % 8>::apply(b);
    mixKey(b, k[R]);
}

template <class W, int... I>
[[gnu::always_inline]] inline void encryptRounds(Bitslice<W>& b, const Cipher::RoundKeys& k,
                                                 std::integer_sequence<int, I...>) {
    (encryptRound<I>(b, k), ...);
}

template <class W, int... I>
[[gnu::always_inline]] inline void decryptRounds(Bitslice<W>& b, const Cipher::RoundKeys& k,
                                                 std::integer_sequence<int, I...>) {
    (decryptRound<31 - I>(b, k), ...);
}

// Sixteen blocks at a time, one in each lane: X0 of block i is lane i of x0, and so on.
using Lanes = std::uint32_t __attribute__((vector_size(64)));
constexpr std::size_t kLanes = kParallelBlocks;
constexpr std::size_t kBatchBytes = kLanes * kBlockSize;

// Within a block the 4-byte groups stand last first: bytes 12..15 are X0.
[[gnu::always_inline]] inline Bitslice<Lanes> loadLanes(const std::uint8_t* p) {
    Bitslice<Lanes> b;
    for (std::size_t i = 0; i < kLanes; ++i, p += kBlockSize) {
        b.x0[i] = bytes::load32le(p + 12);
        b.x1[i] = bytes::load32le(p + 8);
        b.x2[i] = bytes::load32le(p + 4);
        b.x3[i] = bytes::load32le(p);
    }
    return b;
}

[[gnu::always_inline]] inline void storeLanes(const Bitslice<Lanes>& b, std::uint8_t* p) {
    for (std::size_t i = 0; i < kLanes; ++i, p += kBlockSize) {
        bytes::store32le(p + 12, b.x0[i]);
        bytes::store32le(p + 8, b.x1[i]);
        bytes::store32le(p + 4, b.x2[i]);
        bytes::store32le(p, b.x3[i]);
    }
}

RAVELIN_VECTOR_CLONES void encryptBatch(const Cipher::RoundKeys& k, std::uint8_t* p) {
    auto b = loadLanes(p);
    encryptRounds(b, k, std::make_integer_sequence<int, 32>{});
    storeLanes(b, p);
}

RAVELIN_VECTOR_CLONES void decryptBatch(const Cipher::RoundKeys& k, std::uint8_t* p) {
    auto b = loadLanes(p);
    decryptRounds(b, k, std::make_integer_sequence<int, 32>{});
    storeLanes(b, p);
}

// Whole batches in place; the last few blocks through a zero-filled batch of their own.
void forEachBatch(std::uint8_t* data, std::size_t count, const Cipher::RoundKeys& k,
                  void (*batch)(const Cipher::RoundKeys&, std::uint8_t*)) {
    for (; count >= kLanes; count -= kLanes, data += kBatchBytes) batch(k, data);
    if (count == 0) return;
    std::uint8_t tail[kBatchBytes] = {};
    std::memcpy(tail, data, count * kBlockSize);
    batch(k, tail);
    std::memcpy(data, tail, count * kBlockSize);
}

template <int... I>
void applySbox(int which, Bitslice<std::uint32_t>& b, std::integer_sequence<int, I...>) {
    ((which == I ? Sbox<I>::apply(b) : void()), ...);
}

}  // namespace

Cipher::Cipher(std::span<const std::uint8_t, kKeySize> key) {
    // w[0..7] are the prekey words w-8..w-1 (w-8 from key bytes 28..31), w[8 + i] is wi.
    std::array<std::uint32_t, 8 + 132> w{};
    for (std::size_t i = 0; i < 8; ++i) w[i] = bytes::load32le(key.data() + 28 - 4 * i);
    for (std::uint32_t i = 0; i < 132; ++i) {
        w[8 + i] = w[i] ^ w[i + 3] ^ w[i + 5] ^ w[i + 7] ^ kPhi ^ i;
        rotateLeft<11>(w[8 + i]);
    }
    // Round key r is S((3 - r) mod 8) of w4r..w4r+3.
    for (int r = 0; r < 33; ++r) {
        const std::uint32_t* g = &w[8 + 4 * r];
        Bitslice<std::uint32_t> b{g[0], g[1], g[2], g[3]};
        applySbox((35 - r) % 8, b, std::make_integer_sequence<int, 8>{});
        roundKeys_[r] = {b.x0, b.x1, b.x2, b.x3};
    }
}

void Cipher::encryptBlocks(std::uint8_t* data, std::size_t count) const {
    forEachBatch(data, count, roundKeys_, &encryptBatch);
}

void Cipher::decryptBlocks(std::uint8_t* data, std::size_t count) const {
    forEachBatch(data, count, roundKeys_, &decryptBatch);
}

}  // namespace serpent

namespace {

using platform::ByteArray;

// The ANSI codes of the first 32 characters, zero-filled: never the one-bit fill of short keys.
std::array<std::uint8_t, serpent::kKeySize> keyBytes(const std::u16string& key) {
    std::array<std::uint8_t, serpent::kKeySize> bytes{};
    platform::text::toAnsi(std::u16string_view(key).substr(0, bytes.size()), bytes.data());
    return bytes;
}

// Block t of L bytes reports t / L * 100 rounded half to even; the last block of an encryption
// always reports 100, a decryption's last block what it comes to.
std::int16_t percentOf(std::size_t t, std::size_t length) {
    const double percent =
        std::nearbyint(static_cast<double>(t) / static_cast<double>(length) * 100);
    return static_cast<std::int16_t>(std::min(percent, 100.0));
}

}  // namespace

template <class Transform, class Percent>
void clsSerpent::runBlocks(ByteArray& data, Transform transform, Percent percent) {
    // A batch is worked on together; its blocks' events follow in order before the next batch.
    constexpr std::size_t kBatch = serpent::kParallelBlocks;
    const std::size_t count = data.size() / serpent::kBlockSize;
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t n = std::min(kBatch, count - first);
        transform(data.data() + first * serpent::kBlockSize, n);
        // With no handler and no pump nothing would run: no host code that could add either.
        if (!Progress.connected() && !platform::hasEventPump()) continue;
        for (std::size_t i = first; i < first + n; ++i) {
            if (Progress.connected()) raiseProgress(percent(i * serpent::kBlockSize));
            yieldToHost();
        }
    }
}

// A Progress handler or the host's event processing that fails is passed over: neither
// operation raises, and the blocks go on.
void clsSerpent::raiseProgress(std::int16_t percent) {
    try {
        Progress(percent);
    } catch (const std::exception&) {
    }
}

void clsSerpent::yieldToHost() {
    try {
        platform::pumpEvents();
    } catch (const std::exception&) {
    }
}

std::u16string clsSerpent::EncryptString(const std::u16string& Text, const std::u16string& Key,
                                         platform::BooleanArg OutputInHex) {
    try {
        const serpent::Cipher cipher(keyBytes(Key));
        // Zero fill to whole blocks; an empty text is one block of zeros.
        const std::size_t blocks = std::max<std::size_t>(1, (Text.size() + 15) / 16);
        ByteArray frame(blocks * serpent::kBlockSize);
        platform::text::toAnsi(Text, frame.data());
        const std::size_t length = frame.size();
        runBlocks(
            frame, [&](std::uint8_t* p, std::size_t n) { cipher.encryptBlocks(p, n); },
            [&](std::size_t t) {
                return t + serpent::kBlockSize == length ? std::int16_t{100} : percentOf(t, length);
            });
        return OutputInHex.isTrue() ? platform::text::toHex16(frame.data(), frame.size())
                                    : platform::text::fromAnsi(frame);
    } catch (const std::exception&) {
        return {};
    }
}

std::u16string clsSerpent::DecryptString(std::u16string& Text, const std::u16string& Key,
                                         platform::BooleanArg IsTextInHex) {
    try {
        const serpent::Cipher cipher(keyBytes(Key));
        ByteArray data;
        if (IsTextInHex.isTrue()) {
            data = platform::text::fromHexLeadingDigits(Text);
            Text = platform::text::fromAnsi(data);
        } else {
            data = platform::text::toAnsi(Text);
        }
        // A partial last block is a block of its own, with its own offset and event. It has no
        // plaintext of its own: what comes back for it is the decryption of its bytes
        // zero-filled to a whole block, cut to the characters it had.
        const std::size_t length = data.size();
        data.resize((length + serpent::kBlockSize - 1) / serpent::kBlockSize * serpent::kBlockSize);
        runBlocks(
            data, [&](std::uint8_t* p, std::size_t n) { cipher.decryptBlocks(p, n); },
            [&](std::size_t t) { return percentOf(t, length); });
        data.resize(length);
        return platform::text::fromAnsi(data);
    } catch (const std::exception&) {
        return {};
    }
}

const platform::ClassInfo& clsSerpent::classInfo() const {
    using platform::optional;
    static const platform::ClassInfo info =
        platform::ClassBuilder("Ravelin", "clsSerpent")
            .method<&clsSerpent::DecryptString>("DecryptString",
                                                {"Text", optional("Key"), optional("IsTextInHex")})
            .method<&clsSerpent::EncryptString>("EncryptString",
                                                {"Text", optional("Key"), optional("OutputInHex")})
            .event<std::int16_t&>("Progress", {"Percent"}, 1)
            .build();
    return info;
}

}  // namespace ravelin
