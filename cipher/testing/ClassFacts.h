#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/Error.h"
#include "platform/component/Variant.h"

// What the published classes are documented to be, written down once for the tests from the
// class table, the error table and each class's own rules: the oracle the surface tests, the
// library test and the fuzz targets hold the library against. It is kept apart from the
// library's own description of its classes on purpose, so that the two can disagree. One line
// per class, in the order of the class table.
namespace ravelin::testing {

enum class Kind {
    Framed,     // the framed block format around a block cipher
    Stream,     // same-length transformation, decryption is encryption (RC4, XOR)
    Service,    // the system cryptographic service, same length
    DS2,        // its own frame, byte-array keys, hexadecimal strings, Boolean file results
    Rijndael,   // text and file surface, hexadecimal strings, Boolean file results
    Serpent,    // text surface only, never raises
    Generator,  // random numbers and strings (clsECG)
};

// The kind's name where tools outside C++ read it (the fuzz targets' class listings).
inline constexpr std::string_view kindName(Kind kind) {
    constexpr std::string_view kNames[] = {"framed",   "stream",  "service",  "ds2",
                                           "rijndael", "serpent", "generator"};
    return kNames[static_cast<int>(kind)];
}

// How a class refuses the empty key text after it has held another one.
struct EmptyKeyRefusal {
    std::int32_t number;
    std::u16string_view description;
    bool keepsKey;        // the key in force stays (RC4 is left with the identity permutation)
    bool remembersEmpty;  // a second empty text is then no change and raises nothing
};

struct ClassFacts {
    std::string_view progId = {};
    Kind kind = Kind::Framed;
    std::u16string_view cipherName = {};  // as the error descriptions spell it (pattern classes)
    std::size_t blockSize = 0;            // framed classes
    // What the road tests try lengths around, where the class is not framed: the length at which
    // its results change shape (DS2's fill, Rijndael's and Serpent's blocks); 0 for a keystream
    // that is the key repeated, whose period is the key's own length.
    std::size_t lengthUnit = 1;
    // The pattern surface: the key argument's name in the byte and string operations, whether
    // the byte operations return an (always empty) text, Progress and the enumeration of Key.
    std::string_view keyArgument = "Key";
    bool encryptByteReturnsText = false;
    bool decryptByteReturnsText = false;
    bool raisesProgress = true;
    std::string_view keyEnum = {};
    // Errors: general errors of the Key property, the library's own error of the Key property,
    // general errors of the operations.
    std::vector<std::int32_t> keyErrors = {};
    std::u16string_view ownKeyError = {};
    std::vector<std::int32_t> opErrors = {};
    std::optional<EmptyKeyRefusal> emptyKeyAfterAnother = {};
    bool failsWithoutKey = false;  // every operation fails with 9 until a key is set
    std::size_t keyPrefix = 0;     // a longer key acts as its first keyPrefix characters
    // Framed classes: the frame of "abc" with both filler words zero, under a fresh object's key.
    platform::ByteArray noKeyFrameOfAbc = {};

    bool isPattern() const {
        return kind == Kind::Framed || kind == Kind::Stream || kind == Kind::Service;
    }
    // EncryptFile and DecryptFile, read and written a piece at a time.
    bool hasFileOperations() const { return kind != Kind::Serpent && kind != Kind::Generator; }
    // The same plaintext under the same key always gives the same ciphertext: no random fillers.
    bool deterministic() const { return kind != Kind::Framed && kind != Kind::DS2; }
    // The format refuses what was not made under the key (the framed classes by their size
    // field, Rijndael by its length field), so `ravelin identify` can tell the class by it alone.
    bool refusesForeignData() const { return kind == Kind::Framed || kind == Kind::Rijndael; }
    // The length the road tests try sizes around, for a key of keyLength characters.
    std::size_t unit(std::size_t keyLength) const {
        if (kind == Kind::Framed) return blockSize;
        return lengthUnit == 0 ? keyLength : lengthUnit;
    }
    // "clsTEA" of "Ravelin.clsTEA".
    std::string className() const { return std::string(progId.substr(progId.find('.') + 1)); }
    std::u16string progId16() const { return {progId.begin(), progId.end()}; }
    std::u16string sizeError() const {
        return u"Incorrect size descriptor in " + std::u16string(cipherName) + u" decryption";
    }
    // operation: "EncryptFile" or "DecryptFile".
    std::u16string missingSourceError(std::u16string_view operation) const {
        return u"Error in " + std::u16string(cipherName) + u" " + std::u16string(operation) +
               u" procedure (Source file does not exist).";
    }
};

// A row prints as its identifier in the names of parameterised tests.
inline void PrintTo(const ClassFacts& facts, std::ostream* os) {
    *os << facts.progId;
}

namespace errc = platform::errc;

inline const std::vector<ClassFacts>& classFacts() {
    // clang-format off
    static const std::vector<ClassFacts> facts = {
        {.progId = "Ravelin.clsBlowfish", .kind = Kind::Framed, .cipherName = u"Blowfish", .blockSize = 8,
         .keyErrors = {errc::kSubscriptOutOfRange}, .opErrors = {errc::kSubscriptOutOfRange},
         .emptyKeyAfterAnother = EmptyKeyRefusal{errc::kSubscriptOutOfRange, u"Subscript out of range", true, true},
         .keyPrefix = 72,
         .noKeyFrameOfAbc = {0xF2, 0x2F, 0xB3, 0x38, 0x52, 0xF0, 0xF6, 0x2F, 0x84, 0xC2, 0xFE, 0x8B, 0x02, 0xD8, 0x85, 0xD9}},
        {.progId = "Ravelin.clsCryptAPI", .kind = Kind::Service, .cipherName = u"CryptAPI",
         .keyArgument = "Password", .raisesProgress = false},
        // Frame made with OpenSSL's DES-CBC.
        {.progId = "Ravelin.clsDES", .kind = Kind::Framed, .cipherName = u"DES", .blockSize = 8,
         .opErrors = {errc::kSubscriptOutOfRange}, .keyPrefix = 8,
         .noKeyFrameOfAbc = {0x8C, 0xA6, 0x4D, 0xE9, 0xC1, 0xB1, 0x23, 0xA7, 0x3F, 0x57, 0x10, 0xB0, 0x9E, 0xF7, 0xCC, 0xF8}},
        {.progId = "Ravelin.clsDS2", .kind = Kind::DS2, .lengthUnit = 2,
         .keyErrors = {errc::kOverflow}, .opErrors = {errc::kSubscriptOutOfRange}},
        {.progId = "Ravelin.clsECG", .kind = Kind::Generator, .raisesProgress = false},
        // Frame made with a separate implementation of the class's GOST variant.
        {.progId = "Ravelin.clsGost", .kind = Kind::Framed, .cipherName = u"Gost", .blockSize = 8,
         .encryptByteReturnsText = true, .decryptByteReturnsText = true,
         .keyErrors = {errc::kDivisionByZero}, .opErrors = {errc::kSubscriptOutOfRange},
         .emptyKeyAfterAnother = EmptyKeyRefusal{errc::kDivisionByZero, u"Division by zero", true, false},
         .keyPrefix = 32,
         .noKeyFrameOfAbc = {0x75, 0xED, 0xCB, 0xF9, 0x94, 0x72, 0x43, 0xF0, 0x58, 0x63, 0x22, 0x12, 0x24, 0x44, 0x2E, 0x29}},
        {.progId = "Ravelin.clsRC4", .kind = Kind::Stream, .cipherName = u"RC4",
         .keyErrors = {errc::kDivisionByZero},
         .emptyKeyAfterAnother = EmptyKeyRefusal{errc::kDivisionByZero, u"Division by zero", false, true},
         .keyPrefix = 256},
        {.progId = "Ravelin.clsRijndael", .kind = Kind::Rijndael, .lengthUnit = 32, .raisesProgress = false,
         .opErrors = {errc::kSubscriptOutOfRange, errc::kTypeMismatch}, .keyPrefix = 16},
        {.progId = "Ravelin.clsSerpent", .kind = Kind::Serpent, .lengthUnit = 16, .keyPrefix = 32},
        {.progId = "Ravelin.clsSimpleXOR", .kind = Kind::Stream, .cipherName = u"SimpleXOR", .lengthUnit = 0,
         .opErrors = {errc::kSubscriptOutOfRange, errc::kDivisionByZero}, .failsWithoutKey = true},
        // Frame made with Crypto++'s Skipjack in CBC mode.
        {.progId = "Ravelin.clsSkipjack", .kind = Kind::Framed, .cipherName = u"Skipjack", .blockSize = 8,
         .decryptByteReturnsText = true,
         .ownKeyError = u"Invalid key given to SkipJack encryption or decryption (Zero Length)",
         .opErrors = {errc::kSubscriptOutOfRange},
         .emptyKeyAfterAnother = EmptyKeyRefusal{platform::kObjectErrorBase,
             u"Invalid key given to SkipJack encryption or decryption (Zero Length)", true, false},
         .keyPrefix = 128,
         .noKeyFrameOfAbc = {0xAA, 0xAE, 0x8E, 0xDE, 0x67, 0x64, 0x14, 0x3D, 0x3E, 0x9D, 0x24, 0x71, 0x40, 0x80, 0xD5, 0xE6}},
        {.progId = "Ravelin.clsTwofish", .kind = Kind::Framed, .cipherName = u"Twofish", .blockSize = 16,
         .keyEnum = "TWOFISHKEYLENGTH",
         .keyErrors = {errc::kOverflow}, .opErrors = {errc::kSubscriptOutOfRange},
         .failsWithoutKey = true, .keyPrefix = 32},
        {.progId = "Ravelin.clsTEA", .kind = Kind::Framed, .cipherName = u"TEA", .blockSize = 8,
         .opErrors = {errc::kSubscriptOutOfRange}, .keyPrefix = 16,
         .noKeyFrameOfAbc = {0x53, 0x0E, 0xFD, 0x97, 0xC3, 0x70, 0x54, 0x31, 0xFA, 0x51, 0xD6, 0xAE, 0xFE, 0x40, 0xBF, 0xC9}},
    };
    // clang-format on
    return facts;
}

// The row of one class; nullptr for an identifier the library does not publish.
inline const ClassFacts* factsOf(std::string_view progId) {
    for (const auto& f : classFacts()) {
        if (f.progId == progId) return &f;
    }
    return nullptr;
}

// The rows that satisfy a condition, for parameterised tests.
template <class Condition>
std::vector<ClassFacts> classesWhere(Condition&& condition) {
    std::vector<ClassFacts> rows;
    for (const auto& f : classFacts()) {
        if (condition(f)) rows.push_back(f);
    }
    return rows;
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
// class documents: one of its numbers with the conventional description, or the library's own
// number with one of the class's own descriptions.
inline bool documentedOperationError(const ClassFacts& f, const platform::Error& e) {
    const auto n = e.number();
    if (n == platform::kObjectErrorBase) {
        if (f.kind == Kind::Framed && e.description() == f.sizeError()) return true;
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

}  // namespace ravelin::testing
