// Keys of any length and content for one class. The input is a short program of key
// assignments and operations on two objects of the class; after each step what the class
// promises of its keys must hold: a key argument acts as the Key property, a refused key leaves
// the previous one in force, characters past the ones that count change nothing, and every
// buffer or text encrypts and decrypts back to itself under whatever key is in force.
#include <algorithm>

#include "fuzz/Objects.h"

namespace {

using fuzz::Kind;
using platform::ByteArray;
using platform::Variant;

using fuzz::facts;
constexpr int kMaxSteps = 12;

Variant optionalText(const std::u16string& s) {
    return s.empty() ? Variant::missing() : Variant(s);
}

// --- the pattern classes: Key property, byte operations with an optional key argument --------

bool hasMinKeyLength(platform::Dispatch& object) {
    const auto* put = fuzz::member(object, "Key", platform::MemberKind::PropertyPut);
    return put && put->params.size() == 2;
}

bool documentedKeyError(const platform::Error& e) {
    if (e.number() == platform::kObjectErrorBase) {
        return !facts().ownKeyError.empty() && e.description() == facts().ownKeyError;
    }
    return std::find(facts().keyErrors.begin(), facts().keyErrors.end(), e.number()) !=
               facts().keyErrors.end() &&
           e.description() == platform::standardDescription(e.number());
}

// Key = key (with a MinKeyLength where the class takes one); false when the class refused it.
bool assignKey(platform::Dispatch& object, const std::u16string& key,
               std::optional<std::int32_t> min) {
    std::vector<Variant> args;
    if (hasMinKeyLength(object)) args.push_back(min ? Variant(*min) : Variant::missing());
    args.emplace_back(key);
    try {
        fuzz::putKey(object, std::move(args));
    } catch (const platform::Error& e) {
        FUZZ_CHECK(documentedKeyError(e));
        // Only the empty text is refused (and, by a class whose bit count it overflows, an
        // absurdly long one).
        FUZZ_CHECK(key.empty());
        return false;
    }
    return true;
}

std::optional<ByteArray> encrypt(platform::Dispatch& object, const ByteArray& plain,
                                 const std::u16string& key = {}) {
    std::vector<Variant> args{Variant(plain), optionalText(key)};
    try {
        fuzz::call(object, "EncryptByte", args);
    } catch (const platform::Error& e) {
        // Only a class left without a usable key may refuse to work.
        FUZZ_CHECK(facts().failsWithoutKey && key.empty() &&
                   ravelin::testing::documentedOperationError(facts(), e));
        return std::nullopt;
    }
    return args[0].toBytes();
}

ByteArray decrypt(platform::Dispatch& object, const ByteArray& cipher) {
    std::vector<Variant> args{Variant(cipher), Variant::missing()};
    fuzz::call(object, "DecryptByte", args);
    return args[0].toBytes();
}

void patternProgram(fuzz::Input& input) {
    const auto a = fuzz::makeObject(fuzz::progId());
    const auto b = fuzz::makeObject(fuzz::progId());
    const bool minKeyLength = hasMinKeyLength(*a);
    for (int step = 0; step < kMaxSteps && !input.empty(); ++step) {
        const std::uint8_t op = input.byte();
        const auto key = input.key();
        const ByteArray plain = input.shortPiece();
        std::optional<std::int32_t> min;
        if (minKeyLength && (op & 0x10)) min = static_cast<std::int32_t>(input.dword());
        switch (op % 4) {
            case 0: {  // Key = key, then a round trip under whatever is in force
                assignKey(*a, key, min);
                if (const auto c = encrypt(*a, plain)) FUZZ_CHECK(decrypt(*a, *c) == plain);
                break;
            }
            case 1: {  // a key argument is the Key property
                if (key.empty()) break;
                const auto c = encrypt(*a, plain, key);
                FUZZ_CHECK(c.has_value());
                FUZZ_CHECK(assignKey(*b, key, std::nullopt));
                FUZZ_CHECK(decrypt(*b, *c) == plain);
                break;
            }
            case 2: {  // a refused key leaves the previous key in force
                if (key.empty() || !assignKey(*a, key, min)) break;
                const auto c = encrypt(*a, plain);
                if (!c) break;
                // Unless the class documents the opposite (a table reset before the failing step).
                const auto& refusal = facts().emptyKeyAfterAnother;
                if (!assignKey(*a, u"", std::nullopt) && (!refusal || refusal->keepsKey)) {
                    FUZZ_CHECK(decrypt(*a, *c) == plain);
                }
                break;
            }
            case 3: {  // characters past the ones that count change nothing
                if (facts().keyPrefix == 0 || key.size() <= facts().keyPrefix) break;
                FUZZ_CHECK(assignKey(*a, key, std::nullopt));
                FUZZ_CHECK(assignKey(*b, key.substr(0, facts().keyPrefix), std::nullopt));
                const auto c = encrypt(*a, plain);
                FUZZ_CHECK(c.has_value());
                FUZZ_CHECK(decrypt(*b, *c) == plain);
                break;
            }
        }
    }
}

// --- the classes that take their key with every call ------------------------------------------

// DS2 takes (Text, Key) by value; the others (Text, [Key], [flag]).
std::u16string stringOperation(platform::Dispatch& object, const char* member,
                               const std::u16string& text, const std::u16string& key) {
    std::vector<Variant> args;
    if (facts().kind == Kind::DS2)
        args = {Variant(text), Variant(key)};
    else
        args = {Variant(text), optionalText(key), Variant::missing()};
    return fuzz::call(object, member, args).toText();
}
std::u16string encryptString(platform::Dispatch& object, const std::u16string& text,
                             const std::u16string& key) {
    return stringOperation(object, "EncryptString", text, key);
}
std::u16string decryptString(platform::Dispatch& object, const std::u16string& text,
                             const std::u16string& key) {
    return stringOperation(object, "DecryptString", text, key);
}

// DS2's byte keys: an empty or short array is extended with ones, key bytes 0 and 255 act alike.
void ds2Step(platform::Dispatch& object, fuzz::Input& input, const ByteArray& key,
             const ByteArray& plain) {
    ByteArray other = key;
    const std::uint8_t swaps = input.byte();
    for (std::size_t i = 0; i < other.size(); ++i) {
        if ((swaps >> (i % 8)) & 1) {
            if (other[i] == 0)
                other[i] = 255;
            else if (other[i] == 255)
                other[i] = 0;
        }
    }
    while (other.size() < 3 && (swaps & 1)) other.push_back(1);

    std::vector<Variant> e{Variant(plain), Variant(key)};
    try {
        fuzz::call(object, "EncryptByte", e);
    } catch (const platform::Error& err) {
        FUZZ_CHECK(ravelin::testing::documentedOperationError(facts(), err));
        if (err.number() == platform::errc::kOverflow)
            FUZZ_CHECK(key.size() > 32768);
        else
            FUZZ_CHECK(plain.empty());
        return;
    }
    FUZZ_CHECK(key.size() <= 32768);
    std::vector<Variant> d{e[0], Variant(other)};
    fuzz::call(object, "DecryptByte", d);
    FUZZ_CHECK(d[0].toBytes() == plain);
}

void keyedProgram(fuzz::Input& input) {
    const auto object = fuzz::makeObject(fuzz::progId());
    for (int step = 0; step < kMaxSteps && !input.empty(); ++step) {
        const std::uint8_t op = input.byte();
        const auto key = input.key();
        const ByteArray plainBytes = input.shortPiece();
        // Rijndael's texts are UTF-16 code units; the others' go through the code page.
        const auto plain = facts().kind == Kind::Rijndael && (op & 2)
                               ? fuzz::Input::wideText(plainBytes)
                               : fuzz::Input::text(plainBytes);
        if (facts().kind == Kind::DS2 && (op & 1)) {
            ds2Step(*object, input, platform::text::toAnsi(key), plainBytes);
            continue;
        }
        std::u16string cipher;
        try {
            cipher = encryptString(*object, plain, key);
        } catch (const platform::Error& e) {
            FUZZ_CHECK(facts().kind != Kind::Serpent &&
                       ravelin::testing::documentedOperationError(facts(), e));
            if (e.number() == platform::errc::kOverflow)
                FUZZ_CHECK(key.size() > 32768);
            else
                FUZZ_CHECK(plain.empty());
            continue;
        }
        auto back = decryptString(*object, cipher, key);
        if (facts().kind == Kind::Serpent) back.resize(std::min(back.size(), plain.size()));
        FUZZ_CHECK(back == plain);
        // Deterministic classes: a key cut to the characters that count, or filled with NULs up
        // to them, is the same key.
        if (facts().keyPrefix == 0) continue;
        std::u16string same = key.substr(0, std::min(key.size(), facts().keyPrefix));
        if (op & 4) same.resize(facts().keyPrefix, u'\0');
        FUZZ_CHECK(encryptString(*object, plain, same) == cipher);
    }
}

// Every cipher: whatever encrypts a text under a key.
bool servesClass(const platform::ClassInfo& info) {
    return fuzz::hasMethod(info, "EncryptString") && fuzz::hasMethod(info, "DecryptString");
}

}  // namespace

FUZZ_SERVES(servesClass)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    fuzz::Input input(bytes, size);
    if (facts().kind == Kind::DS2 || facts().kind == Kind::Rijndael ||
        facts().kind == Kind::Serpent) {
        keyedProgram(input);
    } else {
        patternProgram(input);
    }
    return 0;
}
