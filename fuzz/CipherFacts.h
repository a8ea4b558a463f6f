#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/component/Error.h"

// What the targets hold each class to: its kind of surface, its block size, and the errors its
// key property and its operations are documented to raise. One line per class, like the class
// table.
namespace fuzz {

enum class Kind {
    Framed,    // the framed block format around a block cipher
    Stream,    // same-length transformation, decryption is encryption (RC4, XOR)
    Service,   // the system cryptographic service, same length
    DS2,       // its own frame, byte-array keys, hexadecimal strings, Boolean file results
    Rijndael,  // text and file surface, hexadecimal strings, Boolean file results
    Serpent,   // text surface only, never raises
};

struct CipherFacts {
    std::string_view progId;
    Kind kind;
    std::size_t blockSize;                // framed classes
    std::u16string_view sizeError;        // framed classes
    std::vector<std::int32_t> keyErrors;  // general errors of the Key property
    std::u16string_view ownKeyError;      // the library's own error of the Key property
    std::vector<std::int32_t> opErrors;   // general errors of the operations
    bool failsWithoutKey = false;         // every operation fails with 9 until a key is set
    std::size_t keyPrefix = 0;            // a longer key acts as its first keyPrefix characters
};

namespace errc = platform::errc;

// clang-format off
inline const CipherFacts kCipherFacts[] = {
    {"Ravelin.clsTEA",       Kind::Framed,   8,  u"Incorrect size descriptor in TEA decryption",      {},                {}, {errc::kSubscriptOutOfRange}, false, 16},
    {"Ravelin.clsBlowfish",  Kind::Framed,   8,  u"Incorrect size descriptor in Blowfish decryption", {errc::kSubscriptOutOfRange}, {}, {errc::kSubscriptOutOfRange}, false, 72},
    {"Ravelin.clsDES",       Kind::Framed,   8,  u"Incorrect size descriptor in DES decryption",      {},                {}, {errc::kSubscriptOutOfRange}, false, 8},
    {"Ravelin.clsGost",      Kind::Framed,   8,  u"Incorrect size descriptor in Gost decryption",     {errc::kDivisionByZero}, {}, {errc::kSubscriptOutOfRange}, false, 32},
    {"Ravelin.clsSkipjack",  Kind::Framed,   8,  u"Incorrect size descriptor in Skipjack decryption", {},
        u"Invalid key given to SkipJack encryption or decryption (Zero Length)", {errc::kSubscriptOutOfRange}, false, 128},
    {"Ravelin.clsTwofish",   Kind::Framed,   16, u"Incorrect size descriptor in Twofish decryption",  {errc::kOverflow}, {}, {errc::kSubscriptOutOfRange}, true, 32},
    {"Ravelin.clsRC4",       Kind::Stream,   0,  {},                                                   {errc::kDivisionByZero}, {}, {}, false, 256},
    {"Ravelin.clsSimpleXOR", Kind::Stream,   0,  {},                                                   {},                {}, {errc::kSubscriptOutOfRange, errc::kDivisionByZero}, true},
    {"Ravelin.clsCryptAPI",  Kind::Service,  0,  {},                                                   {},                {}, {}},
    {"Ravelin.clsDS2",       Kind::DS2,      0,  {},                                                   {errc::kOverflow}, {}, {errc::kSubscriptOutOfRange}},
    {"Ravelin.clsRijndael",  Kind::Rijndael, 0,  {},                                                   {},                {}, {errc::kSubscriptOutOfRange, errc::kTypeMismatch}, false, 16},
    {"Ravelin.clsSerpent",   Kind::Serpent,  0,  {},                                                   {},                {}, {}, false, 32},
};
// clang-format on

inline const CipherFacts& factsOf(std::string_view progId) {
    for (const auto& f : kCipherFacts) {
        if (f.progId == progId) return f;
    }
    std::abort();
}

// The service's own descriptions; any of them may end an operation of clsCryptAPI.
inline constexpr std::u16string_view kServiceErrors[] = {
    u"Error during CryptAcquireContext for a new key container.\r\n"
    u"A container with this name probably already exists.",
    u"Could not create a Hash Object (CryptCreateHash API)",
    u"Could not calculate a Hash Value (CryptHashData API)",
    u"Could not create a session key (CryptDeriveKey API)",
    u"Error during CryptEncrypt.",
    u"Error during CryptDecrypt.",
};

// Whether an error of an operation (which may have applied a key argument first) is one the
// class documents.
inline bool documentedOperationError(const CipherFacts& f, const platform::Error& e) {
    const auto n = e.number();
    if (n == platform::kObjectErrorBase) {
        if (!f.sizeError.empty() && e.description() == f.sizeError) return true;
        if (!f.ownKeyError.empty() && e.description() == f.ownKeyError) return true;
        if (f.kind == Kind::Service) {
            for (const auto d : kServiceErrors) {
                if (e.description() == d) return true;
            }
        }
        return false;
    }
    if (e.description() != platform::standardDescription(n)) return false;
    for (const auto k : f.keyErrors) {
        if (n == k) return true;
    }
    for (const auto k : f.opErrors) {
        if (n == k) return true;
    }
    return false;
}

}  // namespace fuzz
