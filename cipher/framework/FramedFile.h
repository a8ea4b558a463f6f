#pragma once

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "cipher/framework/AheadOfEvents.h"
#include "cipher/framework/CipherEnvelope.h"
#include "cipher/framework/FileOperation.h"

// The framed block format (CipherEnvelope.h) over files: EncryptFile and DecryptFile give what
// EncryptByte and DecryptByte give on the whole file, a piece at a time. Encryption is one chain
// and runs on the caller's thread while the next piece is read and the last one written;
// decryption pieces are independent and go to the machine's threads, their events raised here in
// order. Whatever can be known from the source's length (a frame too long, an incomplete block,
// a size descriptor that does not fit) is refused before the rest is read, after the events the
// whole-buffer road would raise before the same error.
namespace ravelin::envelope {

template <class Cipher>
void encryptFile(const Cipher& cipher, const fileroad::SourceFile& source, fileroad::Output& output,
                 ProgressEvent& progress) {
    constexpr std::size_t B = Cipher::Layout::kBlockSize;
    const std::uint64_t payload = source.size();
    if (payload > maxPayload(B)) throw platform::Error::standard(platform::errc::kOverflow);
    const std::size_t length = frameLength(static_cast<std::size_t>(payload), B);
    const fileroad::PieceShape shape = fileroad::pieceShape(false);
    const std::size_t piece = shape.pieceSize;
    const auto frameEnd = [&](std::size_t begin) { return std::min(length, begin + piece); };

    ChainedEncryption<Cipher> chained(cipher, length, progress);
    fileroad::runPieces(shape,
                        {(length + piece - 1) / piece, std::min(piece, length),
                         // Frame bytes 12 .. 12 + N - 1 are the source's; the header is written
                         // when the piece is encrypted, the fill is zero.
                         [&](fileroad::Piece& p) {
                             const std::size_t begin = p.index * piece, end = frameEnd(begin);
                             const std::size_t from = std::max(begin, kHeaderSize);
                             const std::size_t to =
                                 std::max(from, std::min<std::size_t>(end, kHeaderSize + payload));
                             if (to > from)
                                 source.readAt(from - kHeaderSize, p.data + (from - begin),
                                               to - from);
                             std::memset(p.data + (to - begin), 0, end - to);
                             p.size = end - begin;
                             p.offset = begin;
                         },
                         [&](fileroad::Piece& p) {
                             if (p.index == 0)
                                 writeHeader(p.data, static_cast<std::size_t>(payload));
                             chained.run(p.data, p.offset, p.size);
                         },
                         [](fileroad::Piece&) {}},
                        output);
    chained.close();
}

// keyGeneration counts the changes of the cipher's key, where the events' handlers can change it:
// the pieces are decrypted ahead of their events and settled as AheadOfEvents.h says, a stale
// stretch read again from the source.
template <class Cipher>
void decryptFile(const Cipher& cipher, const fileroad::SourceFile& source, fileroad::Output& output,
                 ProgressEvent& progress, const platform::Error& sizeError,
                 const std::uint64_t* keyGeneration = nullptr) {
    using L = typename Cipher::Layout;
    constexpr std::size_t B = L::kBlockSize;
    const std::uint64_t length = source.size();
    const std::uint64_t whole = length / B * B;
    ProgressSchedule schedule(static_cast<std::size_t>(length), progress);
    // The events of every block, then the error: what the whole buffer would have given.
    const auto refuse = [&](const platform::Error& error) {
        if (whole > 0) schedule.stepRange(0, static_cast<std::size_t>(whole - B), B);
        throw error;
    };
    // The size descriptor is in the first 16 bytes, whatever the block size: one block of 16, or
    // two of 8 with the first event between them, whose handler may change the key for the
    // second. A block transform that fails (no key material) fails here, at the first block, as
    // it would in the buffer. header[0, B) keeps the first block as the key before the first
    // event gives it.
    std::uint8_t header[16] = {};
    static_assert(sizeof header % B == 0 && sizeof header >= kHeaderSize);
    const auto headerSize = static_cast<std::size_t>(std::min<std::uint64_t>(whole, sizeof header));
    source.readAt(0, header, headerSize);
    if (whole > 0) {
        const auto firstCipherText = L::load(header);
        decryptRun(cipher, header, B, typename L::Block{});
        schedule.step(0);
        decryptRun(cipher, header + B, headerSize - B, firstCipherText);
    }
    if (whole != length || length < kHeaderSize) {
        refuse(platform::Error::standard(platform::errc::kSubscriptOutOfRange));
    }
    if (length > maxCipherTextLength(B)) refuse(sizeError);
    const auto accepted = acceptedPayload(header, static_cast<std::size_t>(length), B);
    if (!accepted) refuse(sizeError);
    const std::size_t payload = *accepted;

    const fileroad::PieceShape shape = fileroad::pieceShape(true);
    const std::size_t piece = shape.pieceSize;
    const auto size = static_cast<std::size_t>(length);
    const std::size_t count = (size + piece - 1) / piece;
    KeyWatch<Cipher> key(cipher, keyGeneration);
    // Written by the work of a piece, read when it is settled.
    std::vector<DoneAhead<Cipher>> done(count);
    // A piece holds the ciphertext block before its own blocks (zero for the first).
    fileroad::runPieces(
        shape,
        {count, B + std::min(piece, size),
         [&](fileroad::Piece& p) {
             const std::size_t begin = p.index * piece, end = std::min(size, begin + piece);
             if (p.index == 0) {
                 std::memset(p.data, 0, B);
                 source.readAt(0, p.data + B, end);
             } else {
                 source.readAt(begin - B, p.data, end - begin + B);
             }
             p.offset = begin;
             p.size = end - begin;
         },
         [&](fileroad::Piece& p) {
             DoneAhead<Cipher>& work = done[p.index];
             work.key = key.copy();
             try {
                 decryptRun(work.key->cipher, p.data + B, p.size, L::load(p.data));
             } catch (...) {
                 work.failure = std::current_exception();
             }
         },
         // Frame bytes 12 .. 12 + N - 1 are the plaintext.
         [&](fileroad::Piece& p) {
             const std::size_t begin = static_cast<std::size_t>(p.offset), end = begin + p.size;
             settle(key, done[p.index], p.data + B, begin, end, schedule, decryptRun<Cipher>,
                    [&](std::size_t first, std::size_t last) {
                        source.readAt(first, p.data + B + (first - begin), last - first);
                        if (first == begin) return L::load(p.data);
                        std::uint8_t before[B];
                        source.readAt(first - B, before, B);
                        return L::load(before);
                    });
             done[p.index] = {};
             // The pieces' key is the one after the first event; the first block came before it.
             if (p.index == 0) std::memcpy(p.data + B, header, B);
             const std::size_t from = std::max(begin, kHeaderSize);
             const std::size_t to = std::max(from, std::min(end, kHeaderSize + payload));
             p.from = B + (from - begin);
             p.size = to - from;
             p.offset = from - kHeaderSize;
         }},
        output);
    schedule.close();
}

}  // namespace ravelin::envelope
