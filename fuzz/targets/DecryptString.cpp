// DecryptString of the classes with a string surface of their own (clsDS2, clsRijndael,
// clsSerpent), on arbitrary text under an arbitrary key. FUZZ_HEX 0 hands over the ciphertext as
// characters; FUZZ_HEX 1 as hexadecimal digits, well formed or not. The call raises only the
// documented errors (clsSerpent none at all), rewrites the caller's Text as documented, and what
// it returns encrypts and decrypts back to itself.
#include <algorithm>
#include <cmath>

#include "fuzz/Objects.h"
#include "platform/text/Hex.h"

namespace {

using fuzz::Kind;
using platform::ByteArray;
using platform::Variant;

using fuzz::facts;
const bool kHex = fuzz::hexForm();

std::u16string hexOf(const ByteArray& bytes, bool lowerCase) {
    std::u16string hex = platform::text::toHex16(bytes.data(), bytes.size());
    if (lowerCase) {
        for (auto& c : hex) {
            if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return hex;
}

// The member's arguments: DS2 takes (Text, Key) by value; the others (Text, [Key], [flag]).
std::vector<Variant> arguments(const std::u16string& text, const std::u16string& key, bool flag) {
    if (facts().kind == Kind::DS2) return {Variant(text), Variant(key)};
    return {Variant(text), key.empty() ? Variant::missing() : Variant(key),
            flag ? Variant(true) : Variant::missing()};
}

std::u16string encrypt(platform::Dispatch& object, const std::u16string& text,
                       const std::u16string& key) {
    auto args = arguments(text, key, false);
    return fuzz::call(object, "EncryptString", args).toText();
}

std::u16string decrypt(platform::Dispatch& object, const std::u16string& text,
                       const std::u16string& key) {
    auto args = arguments(text, key, false);
    return fuzz::call(object, "DecryptString", args).toText();
}

// Whether the text is an even number of hexadecimal digits.
bool wellFormedHex(const std::u16string& text) {
    if (text.size() % 2 != 0) return false;
    for (const auto c : text) {
        if (platform::text::hexDigitValue(c) < 0) return false;
    }
    return true;
}

void checkRoundTrip(platform::Dispatch& object, const std::u16string& plain,
                    const std::u16string& key) {
    std::u16string cipher;
    try {
        cipher = encrypt(object, plain, key);
    } catch (const platform::Error& e) {
        // Framing an empty payload may be refused.
        FUZZ_CHECK(plain.empty() && e.number() == platform::errc::kSubscriptOutOfRange);
        return;
    }
    if (facts().kind == Kind::DS2) {
        FUZZ_CHECK(cipher.size() == 2 * (plain.size() + 5) && wellFormedHex(cipher));
    }
    std::u16string back = decrypt(object, cipher, key);
    // Serpent gives its zero fill back; removing it is the caller's business.
    if (facts().kind == Kind::Serpent) {
        FUZZ_CHECK(back.size() >= plain.size());
        for (std::size_t i = plain.size(); i < back.size(); ++i) FUZZ_CHECK(back[i] == 0);
        back.resize(plain.size());
    }
    FUZZ_CHECK(back == plain);
}

// The classes with a string surface of their own: DecryptString, and the key with every call
// instead of a Key property.
bool servesClass(const platform::ClassInfo& info) {
    return fuzz::hasMethod(info, "DecryptString") &&
           !info.findByName("Key", platform::MemberKind::PropertyPut);
}

}  // namespace

FUZZ_SERVES(servesClass)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    fuzz::Input input(bytes, size);
    const std::uint8_t shape = input.byte();
    const auto key = input.key();
    const ByteArray body = input.rest();

    // In hexadecimal form the digits are mostly those of the bytes (so the cipher is reached),
    // sometimes the bytes themselves taken as would-be digits; DS2 reads digits in both forms.
    const bool digitsOfBody = kHex && (shape & 0x10) == 0;
    const bool wouldBeDigits = (kHex && !digitsOfBody) || (!kHex && facts().kind == Kind::DS2);
    const std::u16string text = digitsOfBody ? hexOf(body, shape & 0x20) : fuzz::Input::text(body);
    // The ciphertext bytes the class works on, unless the digits are the class's own reading.
    const bool bytesKnown = !wouldBeDigits;
    const ByteArray& cipher = body;

    const auto object = fuzz::makeObject(fuzz::progId());
    fuzz::ProgressLog log(*object);
    auto args = arguments(text, key, kHex);
    std::u16string plain;
    try {
        plain = fuzz::call(*object, "DecryptString", args).toText();
    } catch (const platform::Error& e) {
        FUZZ_CHECK(facts().kind != Kind::Serpent);
        FUZZ_CHECK(ravelin::testing::documentedOperationError(facts(), e));
        if (e.number() == platform::errc::kOverflow) FUZZ_CHECK(key.size() > 32768);
        if (facts().kind == Kind::Rijndael) FUZZ_CHECK(kHex && !wellFormedHex(text));
        if (facts().kind == Kind::DS2 && e.number() == platform::errc::kSubscriptOutOfRange) {
            FUZZ_CHECK(!bytesKnown || cipher.size() <= 5);
        }
        return 0;
    }

    switch (facts().kind) {
        case Kind::DS2:
            FUZZ_CHECK(key.size() <= 32768);
            if (bytesKnown) FUZZ_CHECK(plain.size() + 5 == cipher.size());
            FUZZ_CHECK(args[0].toText() == text);
            break;
        case Kind::Rijndael:
            // Characters come back as digits in the caller's Text; a length that is not whole
            // blocks gives the empty text.
            if (!kHex) FUZZ_CHECK(args[0].toText() == hexOf(cipher, false));
            if (bytesKnown && cipher.size() % 32 != 0) FUZZ_CHECK(plain.empty());
            if (bytesKnown && !plain.empty()) FUZZ_CHECK(2 * plain.size() + 4 <= cipher.size() + 1);
            break;
        case Kind::Serpent: {
            if (kHex && bytesKnown) FUZZ_CHECK(args[0].toText() == fuzz::Input::text(cipher));
            if (!kHex) FUZZ_CHECK(args[0].toText() == text);
            if (!bytesKnown) break;
            // One event per block, a partial last one included, not forced to 100 at the end;
            // every character comes back.
            const std::size_t whole = cipher.size() / 16 * 16;
            std::vector<std::int32_t> events;
            for (std::size_t t = 0; t < cipher.size(); t += 16) {
                events.push_back(std::min(100, static_cast<std::int32_t>(std::nearbyint(
                                                   double(t) / double(cipher.size()) * 100.0))));
            }
            FUZZ_CHECK(log.values == events);
            // Whole blocks decrypt and encrypt back to the very same blocks.
            FUZZ_CHECK(plain.size() == cipher.size());
            if (whole > 0) {
                const auto again =
                    platform::text::toAnsi(encrypt(*object, plain.substr(0, whole), key));
                FUZZ_CHECK(
                    std::equal(again.begin(), again.end(), cipher.begin(), cipher.begin() + whole));
            }
            break;
        }
        default:
            std::abort();
    }
    checkRoundTrip(*object, plain, key);
    return 0;
}
