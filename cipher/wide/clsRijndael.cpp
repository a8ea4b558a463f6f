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

// The frame: the payload's byte count N (signed 32-bit, little-endian), the UTF-16LE payload, and
// zero bytes to whole blocks; each block encrypted on its own.
ByteArray encryptText(const std::u16string& key, std::u16string_view text) {
    constexpr std::size_t kLimit = std::numeric_limits<std::int32_t>::max();
    if (text.size() > (kLimit - kSizeField) / 2) {
        throw platform::Error::standard(platform::errc::kOverflow);
    }
    const std::size_t payload = 2 * text.size();
    const std::size_t blocks =
        (payload + kSizeField + rijndael::kBlockSize - 1) / rijndael::kBlockSize;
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
// so the encrypted file holds the raw ciphertext.
bool clsRijndael::EncryptFile(const std::u16string& InFile, const std::u16string& OutFile,
                              bool Overwrite, const std::u16string& Key) {
    return tryTransformFile(InFile, OutFile, Overwrite, [&](ByteArray& content) {
        content = encryptText(Key, platform::text::fromAnsi(content));
        return true;
    });
}

// A ciphertext without a valid frame leaves OutFile as it was and answers False.
bool clsRijndael::DecryptFile(const std::u16string& InFile, const std::u16string& OutFile,
                              bool Overwrite, const std::u16string& Key) {
    return tryTransformFile(InFile, OutFile, Overwrite, [&](ByteArray& content) {
        const auto text = decryptText(Key, std::move(content));
        if (!text) return false;
        content = platform::text::toAnsi(*text);
        return true;
    });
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
