#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skiffline {

// Who holds the other end: the SHA-256 digest of a public key in its DER SubjectPublicKeyInfo
// form, the same bytes whatever certificate carries the key. Written as the digest's 256 bits
// in base32 (RFC 4648's alphabet A-Z 2-7, no padding: 52 letters and digits) in groups of four
// joined by '-', as `MFRG-GZDF-...`; read in either case, with or without the dashes.
class Fingerprint {
public:
    using Digest = std::array<std::uint8_t, 32>;
    static constexpr std::size_t kTextLength = 52 + 12;  // 13 groups of four and the dashes

    explicit Fingerprint(const Digest& digest) : digest_(digest) {}
    // Throws std::runtime_error when the key cannot be encoded.
    static Fingerprint ofKey(const EVP_PKEY* key);
    // Nothing when the text is no fingerprint: another length, a letter outside the alphabet,
    // or bits set beyond the 256 of the digest.
    static std::optional<Fingerprint> parse(std::string_view text);

    std::string text() const;
    const Digest& digest() const { return digest_; }
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;

private:
    Digest digest_;
};

}  // namespace skiffline
