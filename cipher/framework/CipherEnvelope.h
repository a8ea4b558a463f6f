#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cipher/framework/AheadOfEvents.h"
#include "cipher/framework/ByteOrder.h"
#include "cipher/framework/ProgressSchedule.h"
#include "platform/component/Error.h"
#include "platform/component/Variant.h"
#include "platform/random/Entropy.h"
#include "platform/threads/Workers.h"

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

// The largest payload whose frame length fits a signed 32-bit integer.
constexpr std::size_t maxPayload(std::size_t blockSize) {
    return kMaxFrameLength / blockSize * blockSize - kHeaderSize;
}

// The longest ciphertext that can hold a frame: its size descriptor is at most 2^31 - 1, and the
// frame at most B + 11 bytes longer. Anything longer fails the size check whatever it holds.
constexpr std::size_t maxCipherTextLength(std::size_t blockSize) {
    return (kMaxFrameLength + blockSize + 11) / blockSize * blockSize;
}

// The payload that a decrypted frame of length bytes records, when the frame is acceptable: a
// size descriptor N >= 0 with 12 <= length - N <= B + 11.
inline std::optional<std::size_t> acceptedPayload(const std::uint8_t* header, std::size_t length,
                                                  std::size_t blockSize) {
    const std::int32_t payload = bytes::asSigned(bytes::load32le(header + kSizeOffset));
    const std::int64_t overhead = static_cast<std::int64_t>(length) - payload;
    if (payload < 0 || overhead < std::int64_t(kHeaderSize) ||
        overhead > std::int64_t(blockSize + 11)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(payload);
}

// Error 6 before anything is touched when the frame of payload bytes would not fit.
inline void checkPayload(std::size_t payload, std::size_t blockSize) {
    if (payload > maxPayload(blockSize)) throw platform::Error::standard(platform::errc::kOverflow);
}

// The two filler words and the size descriptor.
inline void writeHeader(std::uint8_t* p, std::size_t payload) {
    bytes::store32le(p, platform::random::randomWord31());
    bytes::store32le(p + 4, platform::random::randomWord31());
    bytes::store32le(p + kSizeOffset, static_cast<std::uint32_t>(payload));
}

namespace detail {
// The chained pass over whole blocks. A function of its own, not inlined into the frame's setup:
// compiled apart, its loop keeps the chaining value and the cipher in registers, which some
// ciphers' CBC encryption (each block waiting for the one before) gains up to 15% from.
template <class Cipher>
[[gnu::noinline]] void encryptChained(const Cipher& cipher, std::uint8_t* p, std::size_t offset,
                                      std::size_t size, typename Cipher::Layout::Block& chainIo,
                                      ProgressSchedule& schedule) {
    using L = typename Cipher::Layout;
    typename L::Block chain = chainIo;
    for (std::size_t i = 0; i < size; i += L::kBlockSize) {
        auto block = L::load(p + i);
        L::mix(block, chain);
        cipher.encryptBlock(block);
        L::store(block, p + i);
        chain = block;
        schedule.step(offset + i);
    }
    chainIo = chain;
}
}  // namespace detail

// The chained encryption of a frame of length bytes, stretch by stretch in order: the chaining
// value and the progress schedule go on from one stretch to the next.
template <class Cipher>
class ChainedEncryption {
public:
    ChainedEncryption(const Cipher& cipher, std::size_t length, ProgressEvent& progress)
        : cipher_(cipher), schedule_(length, progress) {}

    // The whole blocks at p, which stand at offset of the frame.
    void run(std::uint8_t* p, std::size_t offset, std::size_t size) {
        detail::encryptChained(cipher_, p, offset, size, chain_, schedule_);
    }
    void close() { schedule_.close(); }

private:
    const Cipher& cipher_;
    ProgressSchedule schedule_;
    typename Cipher::Layout::Block chain_{};
};

template <class Cipher>
void encrypt(const Cipher& cipher, ByteArray& buffer, ProgressEvent& progress) {
    constexpr std::size_t B = Cipher::Layout::kBlockSize;
    const std::size_t payload = buffer.size();
    checkPayload(payload, B);
    const std::size_t length = frameLength(payload, B);
    buffer.resize(length);
    std::uint8_t* p = buffer.data();
    std::memmove(p + kHeaderSize, p, payload);
    writeHeader(p, payload);
    ChainedEncryption<Cipher> chained(cipher, length, progress);
    chained.run(p, 0, length);
    chained.close();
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

// CBC decryption of the whole blocks at p in place, before being the ciphertext block that
// precedes them (zero at the start of a frame). Each block needs only its own ciphertext and the
// one before, so separate runs can go side by side. Independent blocks are handed to the cipher
// eight at a time where it can take several (it interleaves as many as suit it).
template <class Cipher>
void decryptRun(const Cipher& cipher, std::uint8_t* p, std::size_t size,
                typename Cipher::Layout::Block before) {
    using L = typename Cipher::Layout;
    constexpr std::size_t B = L::kBlockSize;
    constexpr std::size_t kBatch = detail::DecryptsSeveral<Cipher> ? 8 : 1;
    typename L::Block chain = before;
    std::size_t t = 0;
    if constexpr (kBatch > 1) {
        std::array<typename L::Block, kBatch> cipherText, plain;
        for (; t + kBatch * B <= size; t += kBatch * B) {
            for (std::size_t i = 0; i < kBatch; ++i)
                plain[i] = cipherText[i] = L::load(p + t + i * B);
            cipher.decryptBlocks(plain.data(), kBatch);
            L::mix(plain[0], chain);
            for (std::size_t i = 1; i < kBatch; ++i) L::mix(plain[i], cipherText[i - 1]);
            for (std::size_t i = 0; i < kBatch; ++i) L::store(plain[i], p + t + i * B);
            chain = cipherText[kBatch - 1];
        }
    }
    for (; t < size; t += B) {
        const auto cipherText = L::load(p + t);
        auto block = cipherText;
        cipher.decryptBlock(block);
        L::mix(block, chain);
        L::store(block, p + t);
        chain = cipherText;
    }
}

// Buffers from this size on are decrypted by several threads, in runs of kParallelRun bytes;
// below it the threads would cost more than they save.
inline constexpr std::size_t kParallelFrom = 4u << 20;
inline constexpr std::size_t kParallelRun = 1u << 20;

// Decrypts the whole blocks of p[0, size) and raises their events, in order, on this thread,
// with what the one-thread road gives whatever a handler does (AheadOfEvents.h). keyGeneration
// counts the changes of the cipher's key, where the events' handlers can change it.
template <class Cipher>
void decryptBlocksWithProgress(const Cipher& cipher, const std::uint64_t* keyGeneration,
                               std::uint8_t* p, std::size_t size, ProgressSchedule& schedule) {
    using L = typename Cipher::Layout;
    constexpr std::size_t B = L::kBlockSize;
    static_assert(kParallelRun % B == 0);
    // No more threads than runs.
    const std::size_t threads =
        size >= kParallelFrom
            ? std::min(platform::threads::threadCount(), (size + kParallelRun - 1) / kParallelRun)
            : 1;
    typename L::Block before{};
    if (threads <= 1) {
        // Each stretch just before its event: the blocks after an event see what its handler did.
        schedule.runStretches(0, size, B, [&](std::size_t first, std::size_t last) {
            const auto chain = std::exchange(before, L::load(p + last - B));
            decryptRun(cipher, p + first, last - first, chain);
        });
        return;
    }
    // Runs decrypted in place ahead of the events, each keeping its ciphertext until it is
    // settled; run k takes the slot of run k - window, settled by then.
    struct Run {
        std::size_t begin = 0, end = 0;
        typename L::Block before{};
        std::unique_ptr<std::uint8_t[]> cipherText{new std::uint8_t[kParallelRun]};
        DoneAhead<Cipher> done;
    };
    const std::size_t runs = (size + kParallelRun - 1) / kParallelRun;
    const std::size_t window = std::min(runs, 2 * threads);
    std::vector<Run> slots(window);
    KeyWatch<Cipher> key(cipher, keyGeneration);
    // Declared after what its tasks use, so that leaving early stops them first.
    platform::threads::Workers workers(threads);
    platform::threads::runInOrder(
        runs, window,
        [&](std::size_t r) {
            Run& run = slots[r % window];
            run.begin = r * kParallelRun;
            run.end = std::min(size, run.begin + kParallelRun);
            // The ciphertext block before the next run, taken before this run can overwrite it.
            run.before = std::exchange(before, L::load(p + run.end - B));
            key.follow();
            run.done = {key.copy(), nullptr};
            return workers.run([&run, p] {
                std::memcpy(run.cipherText.get(), p + run.begin, run.end - run.begin);
                try {
                    decryptRun(run.done.key->cipher, p + run.begin, run.end - run.begin,
                               run.before);
                } catch (...) {
                    run.done.failure = std::current_exception();
                }
            });
        },
        [&](std::size_t r) {
            Run& run = slots[r % window];
            settle(key, run.done, p + run.begin, run.begin, run.end, schedule, decryptRun<Cipher>,
                   [&](std::size_t first, std::size_t last) {
                       const std::uint8_t* saved = run.cipherText.get() + (first - run.begin);
                       std::memcpy(p + first, saved, last - first);
                       return first == run.begin ? run.before : L::load(saved - B);
                   });
            run.done = {};
        });
}

// Independent blocks are decrypted side by side; the events still follow each block in order.
// keyGeneration: as for decryptBlocksWithProgress.
template <class Cipher>
void decrypt(const Cipher& cipher, ByteArray& buffer, ProgressEvent& progress,
             const std::u16string& sizeError, const std::u16string& source,
             const std::uint64_t* keyGeneration = nullptr) {
    constexpr std::size_t B = Cipher::Layout::kBlockSize;
    const std::size_t length = buffer.size();
    const std::size_t whole = length / B * B;
    std::uint8_t* p = buffer.data();

    ProgressSchedule schedule(length, progress);
    if (whole > 0) decryptBlocksWithProgress(cipher, keyGeneration, p, whole, schedule);
    // An incomplete last block, or no room for the size descriptor.
    if (whole != length || length < kHeaderSize) {
        throw platform::Error::standard(platform::errc::kSubscriptOutOfRange);
    }
    const auto payload = acceptedPayload(p, length, B);
    if (!payload) throw platform::Error(platform::kObjectErrorBase, sizeError, source);
    std::memmove(p, p + kHeaderSize, *payload);
    buffer.resize(*payload);
    schedule.close();
}

}  // namespace ravelin::envelope
