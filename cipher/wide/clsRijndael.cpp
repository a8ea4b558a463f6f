#include "cipher/wide/clsRijndael.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "cipher/framework/ByteOrder.h"
#include "cipher/framework/FileOperation.h"
#include "cipher/wide/clsRijndael_tables.h"
#include "platform/component/ClassBuilder.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"
#include "platform/text/Hex.h"

namespace ravelin {
namespace rijndael {
namespace {

using State = std::array<std::uint32_t, kColumns>;

inline std::uint32_t byteOf(std::uint32_t w, int row) {
    return (w >> (8 * row)) & 0xFF;
}

std::uint32_t subWord(std::uint32_t w) {
    return std::uint32_t(kTables.sbox[byteOf(w, 0)]) |
           std::uint32_t(kTables.sbox[byteOf(w, 1)]) << 8 |
           std::uint32_t(kTables.sbox[byteOf(w, 2)]) << 16 |
           std::uint32_t(kTables.sbox[byteOf(w, 3)]) << 24;
}

std::uint32_t inverseMixColumn(std::uint32_t w) {
    // td holds InvMixColumns of InvS[x]; feeding it S[x] leaves InvMixColumns of x alone.
    const auto& td = kTables.td;
    return td[0][kTables.sbox[byteOf(w, 0)]] ^ td[1][kTables.sbox[byteOf(w, 1)]] ^
           td[2][kTables.sbox[byteOf(w, 2)]] ^ td[3][kTables.sbox[byteOf(w, 3)]];
}

// Row r of output column c comes from input column c + shift[r]: ShiftRows moves rows 1, 2 and
// 3 left by 1, 3 and 4 columns, InvShiftRows right by as many.
struct Shifts {
    std::size_t row1, row2, row3;
};
constexpr Shifts kForward{1, 3, 4};
constexpr Shifts kBackward{kColumns - 1, kColumns - 3, kColumns - 4};

template <Shifts S>
[[gnu::always_inline]] inline void round(const std::uint32_t (&t)[4][256], const State& in,
                                         State& out, const std::uint32_t* key) {
    for (std::size_t c = 0; c < kColumns; ++c) out[c] = key[c];
    // Each input column hands its row r byte to the output column that shift[r] points it to.
    for (std::size_t c = 0; c < kColumns; ++c) {
        const std::uint32_t w = in[c];
        out[c] ^= t[0][w & 0xFF];
        out[(c + kColumns - S.row1) % kColumns] ^= t[1][(w >> 8) & 0xFF];
        out[(c + kColumns - S.row2) % kColumns] ^= t[2][(w >> 16) & 0xFF];
        out[(c + kColumns - S.row3) % kColumns] ^= t[3][w >> 24];
    }
}

template <Shifts S>
[[gnu::always_inline]] inline void lastRound(const std::uint8_t (&box)[256], const State& in,
                                             State& out, const std::uint32_t* key) {
    for (std::size_t c = 0; c < kColumns; ++c) {
        out[c] = (std::uint32_t(box[byteOf(in[c], 0)]) |
                  std::uint32_t(box[byteOf(in[(c + S.row1) % kColumns], 1)]) << 8 |
                  std::uint32_t(box[byteOf(in[(c + S.row2) % kColumns], 2)]) << 16 |
                  std::uint32_t(box[byteOf(in[(c + S.row3) % kColumns], 3)]) << 24) ^
                 key[c];
    }
}

template <Shifts S>
void transformBlocks(const std::uint32_t (&t)[4][256], const std::uint8_t (&box)[256],
                     const Cipher::Schedule& k, std::uint8_t* data, std::size_t count) {
    for (; count > 0; --count, data += kBlockSize) {
        State a, b;
        for (std::size_t c = 0; c < kColumns; ++c) a[c] = bytes::load32le(data + 4 * c) ^ k[c];
        // Thirteen full rounds, two at a time so that the state only changes hands.
        for (int r = 1; r < kRounds - 1; r += 2) {
            round<S>(t, a, b, &k[kColumns * r]);
            round<S>(t, b, a, &k[kColumns * (r + 1)]);
        }
        round<S>(t, a, b, &k[kColumns * (kRounds - 1)]);
        lastRound<S>(box, b, a, &k[kColumns * kRounds]);
        for (std::size_t c = 0; c < kColumns; ++c) bytes::store32le(data + 4 * c, a[c]);
    }
}

}  // namespace

Cipher::Cipher(std::span<const std::uint8_t, kKeySize> key) {
    constexpr std::size_t kNk = kKeySize / 4;
    auto& w = encryption_;
    for (std::size_t i = 0; i < kNk; ++i) w[i] = bytes::load32le(key.data() + 4 * i);
    for (std::size_t i = kNk; i < w.size(); ++i) {
        std::uint32_t t = w[i - 1];
        if (i % kNk == 0) {
            t = subWord((t >> 8) | (t << 24)) ^ kTables.rcon[i / kNk];
        } else if (i % kNk == 4) {
            t = subWord(t);
        }
        w[i] = w[i - kNk] ^ t;
    }
    for (int r = 0; r <= kRounds; ++r) {
        for (std::size_t c = 0; c < kColumns; ++c) {
            const std::uint32_t word = w[kColumns * (kRounds - r) + c];
            decryption_[kColumns * r + c] = r == 0 || r == kRounds ? word : inverseMixColumn(word);
        }
    }
}

void Cipher::encryptBlocks(std::uint8_t* data, std::size_t count) const {
    transformBlocks<kForward>(kTables.te, kTables.sbox, encryption_, data, count);
}

void Cipher::decryptBlocks(std::uint8_t* data, std::size_t count) const {
    transformBlocks<kBackward>(kTables.td, kTables.inverseSbox, decryption_, data, count);
}

}  // namespace rijndael

namespace {

using platform::ByteArray;
constexpr std::size_t kSizeField = 4;

void storeUtf16le(std::u16string_view text, std::uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, text.data(), 2 * text.size());
    } else {
        for (const char16_t c : text) {
            *out++ = static_cast<std::uint8_t>(c);
            *out++ = static_cast<std::uint8_t>(c >> 8);
        }
    }
}

std::u16string loadUtf16le(const std::uint8_t* in, std::size_t units) {
    std::u16string text(units, u'\0');
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(text.data(), in, 2 * units);
    } else {
        for (auto& c : text) c = static_cast<char16_t>(in[0] | in[1] << 8), in += 2;
    }
    return text;
}

// The UTF-16LE code units of the first 16 characters, zero-filled to 32 bytes.
std::array<std::uint8_t, rijndael::kKeySize> keyBytes(const std::u16string& key) {
    std::array<std::uint8_t, rijndael::kKeySize> bytes{};
    storeUtf16le(std::u16string_view(key).substr(0, bytes.size() / 2), bytes.data());
    return bytes;
}

// The longest text whose frame length fits a signed 32-bit integer.
constexpr std::size_t kMaxCharacters = (std::numeric_limits<std::int32_t>::max() - kSizeField) / 2;

std::size_t framedLength(std::size_t payload) {
    return (payload + kSizeField + rijndael::kBlockSize - 1) / rijndael::kBlockSize *
           rijndael::kBlockSize;
}

// The frame: the payload's byte count N (signed 32-bit, little-endian), the UTF-16LE payload, and
// zero bytes to whole blocks; each block encrypted on its own.
ByteArray encryptText(const std::u16string& key, std::u16string_view text) {
    if (text.size() > kMaxCharacters) throw platform::Error::standard(platform::errc::kOverflow);
    const std::size_t payload = 2 * text.size();
    const std::size_t blocks = framedLength(payload) / rijndael::kBlockSize;
    ByteArray frame(blocks * rijndael::kBlockSize);
    bytes::store32le(frame.data(), static_cast<std::uint32_t>(payload));
    storeUtf16le(text, frame.data() + kSizeField);
    rijndael::Cipher(keyBytes(key)).encryptBlocks(frame.data(), blocks);
    return frame;
}

// The payload of a ciphertext, or nothing when it holds no valid frame: a length that is not a
// whole number of blocks (none at all included) or a size field outside 0..L - 4, which is what a
// wrong key or a damaged ciphertext gives.
std::optional<std::u16string> decryptText(const std::u16string& key, ByteArray data) {
    if (data.empty() || data.size() % rijndael::kBlockSize != 0) return std::nullopt;
    rijndael::Cipher(keyBytes(key)).decryptBlocks(data.data(), data.size() / rijndael::kBlockSize);
    const std::int32_t payload = bytes::asSigned(bytes::load32le(data.data()));
    if (payload < 0 || static_cast<std::size_t>(payload) > data.size() - kSizeField) {
        return std::nullopt;
    }
    // An odd count cannot come from encryption; its last byte has no code unit to go to.
    return loadUtf16le(data.data() + kSizeField, static_cast<std::size_t>(payload) / 2);
}

// Strict reading of hexadecimal digits: a pair that is not a hexadecimal number is error 13, a
// final single digit error 9.
ByteArray readDigits(const std::u16string& digits) {
    ByteArray out(digits.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = platform::text::hexDigitValue(digits[2 * i]);
        const int low = platform::text::hexDigitValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) throw platform::Error::standard(platform::errc::kTypeMismatch);
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (digits.size() % 2 != 0) {
        throw platform::Error::standard(platform::errc::kSubscriptOutOfRange);
    }
    return out;
}

}  // namespace

std::u16string clsRijndael::EncryptString(const std::u16string& Text, const std::u16string& Key,
                                          platform::BooleanArg OutputInHex) {
    const ByteArray cipherText = encryptText(Key, Text);
    return OutputInHex.isTrue() ? platform::text::toHex16(cipherText.data(), cipherText.size())
                                : platform::text::fromAnsi(cipherText);
}

std::u16string clsRijndael::DecryptString(std::u16string& Text, const std::u16string& Key,
                                          bool IsTextInHex) {
    ByteArray cipherText;
    if (IsTextInHex) {
        cipherText = readDigits(Text);
    } else {
        // The caller's Text is left in its hexadecimal form.
        cipherText = platform::text::toAnsi(Text);
        Text = platform::text::toHex16(cipherText.data(), cipherText.size());
    }
    return decryptText(Key, std::move(cipherText)).value_or(std::u16string());
}

// A file's bytes are its text one character per byte, and the ciphertext goes back the same way,
// so the encrypted file holds the raw ciphertext: the frame of the UTF-16LE form of the file's
// characters. Blocks are independent, so the pieces go to the machine's threads.
void clsRijndael::encryptPieces(const fileroad::SourceFile& source, fileroad::Output& output,
                                const std::u16string& key) {
    using fileroad::Piece;
    const std::size_t payload = 2 * static_cast<std::size_t>(source.size());
    const std::size_t length = framedLength(payload);
    const rijndael::Cipher cipher(keyBytes(key));
    const fileroad::PieceShape shape = fileroad::pieceShape(true);
    const std::size_t piece = shape.pieceSize;
    // Frame bytes 4 .. 4 + 2n - 1 are the code units of the file's n characters.
    const auto unitsIn = [&](const Piece& p) {
        const std::size_t begin = p.index * piece;
        const std::size_t from = std::max(begin, kSizeField);
        const std::size_t to = std::max(from, std::min(begin + p.size, kSizeField + payload));
        return std::pair{from, to};
    };
    fileroad::runPieces(shape,
                        {(length + piece - 1) / piece, std::min(piece, length),
                         [&](Piece& p) {
                             const std::size_t begin = p.index * piece;
                             p.size = std::min(piece, length - begin);
                             p.offset = begin;
                             // The characters' bytes go to the upper half of where their code units
                             // will stand, which a forward widening never overtakes.
                             const auto [from, to] = unitsIn(p);
                             const std::size_t count = (to - from) / 2;
                             source.readAt((from - kSizeField) / 2, p.data + (from - begin) + count,
                                           count);
                         },
                         [&](Piece& p) {
                             const std::size_t begin = p.index * piece;
                             const auto [from, to] = unitsIn(p);
                             std::uint8_t* units = p.data + (from - begin);
                             const std::size_t count = (to - from) / 2;
                             for (std::size_t i = 0; i < count; ++i) {
                                 const char16_t c = platform::text::ansiToChar(units[count + i]);
                                 units[2 * i] = static_cast<std::uint8_t>(c);
                                 units[2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
                             }
                             if (begin == 0)
                                 bytes::store32le(p.data, static_cast<std::uint32_t>(payload));
                             std::memset(p.data + (to - begin), 0, p.size - (to - begin));
                             cipher.encryptBlocks(p.data, p.size / rijndael::kBlockSize);
                         },
                         [](Piece&) {}},
                        output);
}

// Whether the source holds a valid frame is known from its length and its first block, before
// the rest is read.
bool clsRijndael::decryptPieces(const fileroad::SourceFile& source, fileroad::Output& output,
                                const std::u16string& key, Unmappable unmappable) {
    using fileroad::Piece;
    const std::uint64_t length = source.size();
    if (length == 0 || length % rijndael::kBlockSize != 0) return false;
    const rijndael::Cipher cipher(keyBytes(key));
    std::uint8_t first[rijndael::kBlockSize];
    source.readAt(0, first, sizeof first);
    cipher.decryptBlocks(first, 1);
    const std::int32_t recorded = bytes::asSigned(bytes::load32le(first));
    if (recorded < 0 || static_cast<std::uint64_t>(recorded) > length - kSizeField) return false;
    // An odd count cannot come from encryption; its last byte has no code unit to go to.
    const std::size_t payload = static_cast<std::size_t>(recorded) / 2 * 2;
    const auto size = static_cast<std::size_t>(length);
    const fileroad::PieceShape shape = fileroad::pieceShape(true);
    const std::size_t piece = shape.pieceSize;
    fileroad::runPieces(
        shape,
        {(size + piece - 1) / piece, std::min(piece, size),
         [&](Piece& p) {
             p.offset = p.index * piece;
             p.size = std::min(piece, size - p.index * piece);
             source.readAt(p.offset, p.data, p.size);
         },
         // Each code unit becomes its character's byte, narrowed in place.
         [&](Piece& p) {
             cipher.decryptBlocks(p.data, p.size / rijndael::kBlockSize);
             const std::size_t begin = static_cast<std::size_t>(p.offset);
             const std::size_t from = std::max(begin, kSizeField);
             const std::size_t to = std::max(from, std::min(begin + p.size, kSizeField + payload));
             const std::uint8_t* units = p.data + (from - begin);
             const std::size_t count = (to - from) / 2;
             for (std::size_t i = 0; i < count; ++i) {
                 const auto c = static_cast<char16_t>(units[2 * i] | units[2 * i + 1] << 8);
                 const auto byte = platform::text::charToAnsi(c);
                 if (!byte && unmappable == Unmappable::Refused) {
                     throw CharacterDoesNotFit(
                         "the decrypted text holds a character the code page has no byte for");
                 }
                 p.data[i] = byte.value_or(platform::text::kUnmappable);
             }
             p.from = 0;
             p.size = count;
             p.offset = (from - kSizeField) / 2;
         },
         [](Piece&) {}},
        output);
    return true;
}

bool clsRijndael::EncryptFile(const std::u16string& InFile, const std::u16string& OutFile,
                              bool Overwrite, const std::u16string& Key) {
    return fileroad::tryFileOperation(
        InFile, OutFile, Overwrite,
        [&](const fileroad::SourceFile& source, fileroad::Output& out) {
            if (source.size() > kMaxCharacters) return false;
            encryptPieces(source, out, Key);
            return true;
        },
        lastFileFailure_);
}

// A ciphertext without a valid frame leaves OutFile as it was and answers False.
bool clsRijndael::DecryptFile(const std::u16string& InFile, const std::u16string& OutFile,
                              bool Overwrite, const std::u16string& Key) {
    return fileroad::tryFileOperation(
        InFile, OutFile, Overwrite,
        [&](const fileroad::SourceFile& source, fileroad::Output& out) {
            return decryptPieces(source, out, Key, Unmappable::Question);
        },
        lastFileFailure_);
}

// EncryptString raises the overflow of a text too long for the frame's length field.
void clsRijndael::encryptStream(const std::filesystem::path& source, const std::u16string& key,
                                ResultSink& result) {
    fileroad::streamToSink(source, result,
                           [&](const fileroad::SourceFile& file, fileroad::Output& output) {
                               if (file.size() > kMaxCharacters) {
                                   throw platform::Error::standard(platform::errc::kOverflow);
                               }
                               encryptPieces(file, output, key);
                           });
}

// DecryptString gives an empty text for a source without a valid frame.
void clsRijndael::decryptStream(const std::filesystem::path& source, const std::u16string& key,
                                ResultSink& result) {
    fileroad::streamToSink(source, result,
                           [&](const fileroad::SourceFile& file, fileroad::Output& output) {
                               decryptPieces(file, output, key, Unmappable::Refused);
                           });
}

// The frame is at most 2^31 - 1 bytes: the size field and two bytes for each of the file's
// characters.
std::uint64_t clsRijndael::largestSourceToEncrypt() const {
    return kMaxCharacters;
}

void* clsRijndael::queryInterface(std::string_view name) {
    if (name == FileLimits::kInterfaceName) return static_cast<FileLimits*>(this);
    if (name == FileOperationFailure::kInterfaceName) {
        return static_cast<FileOperationFailure*>(this);
    }
    if (name == StreamedOperations::kInterfaceName) return static_cast<StreamedOperations*>(this);
    return Implements::queryInterface(name);
}

const platform::ClassInfo& clsRijndael::classInfo() const {
    using platform::optional;
    static const platform::ClassInfo info =
        platform::ClassBuilder("Ravelin", "clsRijndael")
            .method<&clsRijndael::DecryptFile>("DecryptFile",
                                               {"InFile", "OutFile", "Overwrite", optional("Key")})
            .method<&clsRijndael::DecryptString>("DecryptString",
                                                 {"Text", optional("Key"), optional("IsTextInHex")})
            .method<&clsRijndael::EncryptFile>("EncryptFile",
                                               {"InFile", "OutFile", "Overwrite", optional("Key")})
            .method<&clsRijndael::EncryptString>("EncryptString",
                                                 {"Text", optional("Key"), optional("OutputInHex")})
            .build();
    return info;
}

}  // namespace ravelin
