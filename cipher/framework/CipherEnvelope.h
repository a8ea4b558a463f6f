#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "cipher/framework/ByteOrder.h"
#include "cipher/framework/ProgressSchedule.h"
#include "platform/component/Error.h"
#include "platform/component/Variant.h"
#include "platform/random/Entropy.h"

// The framed block format shared by the framed ciphers: two filler words, the payload length,
// the payload and a zero fill to whole blocks, chained (CBC, zero start value) and encrypted in
// place. A cipher supplies only its block layout and its two block transforms:
//
//   struct SomeBlockCipher {
//       using Layout = envelope::Layout<std::uint32_t, 2, envelope::Order::BigEndian>;
//       void encryptBlock(Layout::Block&) const;
//       void decryptBlock(Layout::Block&) const;
//       // optional, for independent blocks that can be worked on together (decryptInGroups):
//       void decryptBlocks(Layout::Block* blocks, std::size_t count) const;
//   };
namespace ravelin::envelope {

using platform::ByteArray;

enum class Order { BigEndian, LittleEndian };

// How a block of the buffer is loaded into the cipher's words and stored back.
template <class Word, std::size_t Count, Order WordOrder>
struct Layout {
    using Block = std::array<Word, Count>;
    static constexpr std::size_t kBlockSize = sizeof(Word) * Count;

    static Block load(const std::uint8_t* p) {
        Block b;
        for (std::size_t i = 0; i < Count; ++i, p += sizeof(Word)) b[i] = loadWord(p);
        return b;
    }
    static void store(const Block& b, std::uint8_t* p) {
        for (std::size_t i = 0; i < Count; ++i, p += sizeof(Word)) storeWord(p, b[i]);
    }
    static void mix(Block& b, const Block& with) {
        for (std::size_t i = 0; i < Count; ++i) b[i] ^= with[i];
    }

private:
    static Word loadWord(const std::uint8_t* p) {
        if constexpr (sizeof(Word) == 1)
            return *p;
        else if constexpr (sizeof(Word) == 2)
            return bytes::load16be(p);
        else if constexpr (WordOrder == Order::BigEndian)
            return bytes::load32be(p);
        else
            return bytes::load32le(p);
    }
    static void storeWord(std::uint8_t* p, Word w) {
        if constexpr (sizeof(Word) == 1)
            *p = w;
        else if constexpr (sizeof(Word) == 2)
            bytes::store16be(p, w);
        else if constexpr (WordOrder == Order::BigEndian)
            bytes::store32be(p, w);
        else
            bytes::store32le(p, w);
    }
};

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kSizeOffset = 8;
inline constexpr std::size_t kMaxFrameLength = std::numeric_limits<std::int32_t>::max();

// The smallest multiple of the block size that holds the header and the payload.
constexpr std::size_t frameLength(std::size_t payload, std::size_t blockSize) {
    const std::size_t raw = payload + kHeaderSize;
    return (raw + blockSize - 1) / blockSize * blockSize;
}

namespace detail {
// The chained pass over the frame. A function of its own, not inlined into the frame's setup:
// compiled apart, its loop keeps the chaining value and the cipher in registers, which some
// ciphers' CBC encryption (each block waiting for the one before) gains up to 15% from.
template <class Cipher>
[[gnu::noinline]] void encryptChained(const Cipher& cipher, std::uint8_t* p, std::size_t length,
                                      ProgressEvent& progress) {
    using L = typename Cipher::Layout;
    ProgressSchedule schedule(length, progress);
    typename L::Block chain{};
    for (std::size_t t = 0; t < length; t += L::kBlockSize) {
        auto block = L::load(p + t);
        L::mix(block, chain);
        cipher.encryptBlock(block);
        L::store(block, p + t);
        chain = block;
        schedule.step(t);
    }
    schedule.close();
}
}  // namespace detail

template <class Cipher>
void encrypt(const Cipher& cipher, ByteArray& buffer, ProgressEvent& progress) {
    using L = typename Cipher::Layout;
    constexpr std::size_t B = L::kBlockSize;
    const std::size_t payload = buffer.size();
    if (payload > kMaxFrameLength - kHeaderSize || frameLength(payload, B) > kMaxFrameLength) {
        throw platform::Error::standard(platform::errc::kOverflow);
    }
    const std::size_t length = frameLength(payload, B);
    buffer.resize(length);
    std::uint8_t* p = buffer.data();
    std::memmove(p + kHeaderSize, p, payload);
    bytes::store32le(p, platform::random::randomWord31());
    bytes::store32le(p + 4, platform::random::randomWord31());
    bytes::store32le(p + kSizeOffset, static_cast<std::uint32_t>(payload));
    detail::encryptChained(cipher, p, length, progress);
}

// The decryption of independent blocks, Width at a time and the rest one by one, for a cipher
// whose decryptInterleaved<N> decrypts N blocks side by side so that their table lookups overlap
// (N is 1 or Width; it is defined and instantiated in the cipher's own source). The cipher's
// decryptBlocks is then decryptInGroups<Width>(*this, blocks, count).
template <std::size_t Width, class Cipher>
[[gnu::always_inline]] inline void decryptInGroups(const Cipher& cipher,
                                                   typename Cipher::Layout::Block* blocks,
                                                   std::size_t count) {
    for (; count >= Width; count -= Width, blocks += Width) {
        cipher.template decryptInterleaved<Width>(blocks);
    }
    for (; count > 0; --count, ++blocks) cipher.template decryptInterleaved<1>(blocks);
}

namespace detail {
template <class Cipher>
concept DecryptsSeveral = requires(const Cipher& c, typename Cipher::Layout::Block* b) {
    c.decryptBlocks(b, std::size_t{4});
};
}  // namespace detail

// Independent blocks are handed to the cipher eight at a time where it can take several (it
// interleaves as many as suit it); the events still follow each block in order.
template <class Cipher>
void decrypt(const Cipher& cipher, ByteArray& buffer, ProgressEvent& progress,
             const std::u16string& sizeError, const std::u16string& source) {
    using L = typename Cipher::Layout;
    constexpr std::size_t B = L::kBlockSize;
    constexpr std::size_t kBatch = detail::DecryptsSeveral<Cipher> ? 8 : 1;
    const std::size_t length = buffer.size();
    const std::size_t whole = length / B * B;
    std::uint8_t* p = buffer.data();

    ProgressSchedule schedule(length, progress);
    typename L::Block chain{};
    std::size_t t = 0;
    if constexpr (kBatch > 1) {
        std::array<typename L::Block, kBatch> cipherText, plain;
        for (; t + kBatch * B <= whole; t += kBatch * B) {
            for (std::size_t i = 0; i < kBatch; ++i)
                plain[i] = cipherText[i] = L::load(p + t + i * B);
            cipher.decryptBlocks(plain.data(), kBatch);
            L::mix(plain[0], chain);
            for (std::size_t i = 1; i < kBatch; ++i) L::mix(plain[i], cipherText[i - 1]);
            for (std::size_t i = 0; i < kBatch; ++i) L::store(plain[i], p + t + i * B);
            chain = cipherText[kBatch - 1];
            for (std::size_t i = 0; i < kBatch; ++i) schedule.step(t + i * B);
        }
    }
    for (; t < whole; t += B) {
        const auto cipherText = L::load(p + t);
        auto block = cipherText;
        cipher.decryptBlock(block);
        L::mix(block, chain);
        L::store(block, p + t);
        chain = cipherText;
        schedule.step(t);
    }
    // An incomplete last block, or no room for the size descriptor.
    if (whole != length || length < kHeaderSize) {
        throw platform::Error::standard(platform::errc::kSubscriptOutOfRange);
    }
    const std::int32_t payload = bytes::asSigned(bytes::load32le(p + kSizeOffset));
    const std::int64_t overhead = static_cast<std::int64_t>(length) - payload;
    if (payload < 0 || overhead < std::int64_t(kHeaderSize) || overhead > std::int64_t(B + 11)) {
        throw platform::Error(platform::kObjectErrorBase, sizeError, source);
    }
    std::memmove(p, p + kHeaderSize, static_cast<std::size_t>(payload));
    buffer.resize(static_cast<std::size_t>(payload));
    schedule.close();
}

}  // namespace ravelin::envelope
