/*
 * Turns a public key into its SHA-256 digest, and that digest to and from base32 text. Parsing and
 * writing mirror each other: both move bits, highest first, through a small accumulator, one
 * regrouping five-bit letters into bytes and the other bytes into letters. Failure to encode or
 * digest a key throws, while unusable text gives an empty optional. No state is shared between
 * calls.
 */
#include "transfer/Fingerprint.h"

#include <openssl/x509.h>

#include <stdexcept>

#include "transfer/OpenSsl.h"

namespace skiffline {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::size_t kLetters = 52;  // ceil(256 / 5)
constexpr std::size_t kGroup = 4;

// Folds ASCII lower case to upper and returns the letter's five-bit value, or -1 outside the
// alphabet: 'b' gives 1, '7' gives 31, and '0' or '1' gives -1.
int letterValue(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const auto at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

Fingerprint Fingerprint::ofKey(const EVP_PKEY* key) {
    // Starting from null makes i2d_PUBKEY allocate the buffer, which this function then owns.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(const_cast<EVP_PKEY*>(key), &der);
    if (length <= 0) {
        throw std::runtime_error("the public key cannot be encoded: " +
                                 openssl::lastError("no reason given"));
    }
    Digest digest{};
    unsigned int size = 0;
    const bool done = EVP_Digest(der, static_cast<std::size_t>(length), digest.data(), &size,
                                 EVP_sha256(), nullptr) == 1;
    // Freed before the result is checked, so the throw below cannot leak it.
    OPENSSL_free(der);
    if (!done || size != digest.size()) {
        throw std::runtime_error("the public key cannot be digested: " +
                                 openssl::lastError("no reason given"));
    }
    return Fingerprint(digest);
}

std::optional<Fingerprint> Fingerprint::parse(std::string_view text) {
    if (text.size() > kTextLength) return std::nullopt;
    Digest digest{};
    std::size_t bits = 0;  // written so far
    std::uint32_t pending = 0;
    std::size_t pendingBits = 0;
    std::size_t letters = 0;
    for (const char c : text) {
        // Dashes are skipped wherever they stand; only the total length limits how many there are.
        if (c == '-') continue;
        const int value = letterValue(c);
        if (value < 0 || ++letters > kLetters) return std::nullopt;
        // For "MF", 12 and 5 make 389 in ten bits: the byte written is 389 >> 2 = 97, and the low
        // two bits, 01, wait for the next letter.
        pending = (pending << 5) | static_cast<std::uint32_t>(value);
        pendingBits += 5;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            if (bits / 8 < digest.size()) {
                digest[bits / 8] = static_cast<std::uint8_t>(pending >> pendingBits);
                bits += 8;
            }
            pending &= (1u << pendingBits) - 1;
        }
    }
    // 52 letters are 260 bits: the last four must be zero, so that one digest has one text.
    if (letters != kLetters || pending != 0) return std::nullopt;
    return Fingerprint(digest);
}

std::string Fingerprint::text() const {
    std::string out;
    out.reserve(kTextLength);
    std::uint32_t pending = 0;
    std::size_t pendingBits = 0;
    std::size_t letters = 0;
    auto put = [&](std::uint32_t value) {
        // The dash goes in ahead of a new group, so the text never ends with one.
        if (letters > 0 && letters % kGroup == 0) out += '-';
        out += kAlphabet[value & 31];
        ++letters;
    };
    for (const std::uint8_t byte : digest_) {
        pending = (pending << 8) | byte;
        pendingBits += 8;
        while (pendingBits >= 5) {
            pendingBits -= 5;
            put(pending >> pendingBits);
            pending &= (1u << pendingBits) - 1;
        }
    }
    // 256 bits fill 51 letters and leave one bit, which moves to the top of the last letter: that
    // is 'A' for 0 or 'Q' for 1, leaving the four zero bits that parse demands.
    if (pendingBits > 0) put(pending << (5 - pendingBits));
    return out;
}

}  // namespace skiffline
