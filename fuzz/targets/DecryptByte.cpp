// DecryptByte of one class on arbitrary bytes under an arbitrary key, through late binding as a
// host would call it. It either succeeds with a result of the length the class's format allows,
// or raises one of the documented errors in the documented cases; whatever it decrypts
// encrypts and decrypts back to itself, and the events follow the class's schedule.
#include "fuzz/Objects.h"

namespace {

using platform::ByteArray;
using platform::Variant;

using fuzz::facts;

Variant keyArgument(const std::u16string& key) {
    return key.empty() ? Variant::missing() : Variant(key);
}

// The pattern classes: framed block ciphers, the stream ciphers and the service cipher.
void patternDecrypt(const ByteArray& payload, const std::u16string& key) {
    const auto object = fuzz::makeObject(fuzz::progId());
    fuzz::ProgressLog log(*object);
    const bool framed = facts().kind == fuzz::Kind::Framed;
    const std::size_t B = facts().blockSize;
    const bool noKey = facts().failsWithoutKey && key.empty();

    std::vector<Variant> args{Variant(payload), keyArgument(key)};
    Variant result;
    try {
        result = fuzz::call(*object, "DecryptByte", args);
    } catch (const platform::Error& e) {
        FUZZ_CHECK(ravelin::testing::documentedOperationError(facts(), e));
        const bool malformed = framed && (payload.size() % B != 0 || payload.size() < 12);
        if (e.number() == platform::errc::kSubscriptOutOfRange) {
            FUZZ_CHECK(malformed || (noKey && (framed || !payload.empty())));
        } else {
            // A refused size descriptor keeps the whole decrypted frame and closes no pass.
            FUZZ_CHECK(framed && !malformed && e.description() == facts().sizeError());
            FUZZ_CHECK(args[0].toBytes().size() == payload.size());
            for (const auto p : log.values) FUZZ_CHECK(p < 100);
        }
        return;
    }
    FUZZ_CHECK(result.isEmpty() || result.toText().empty());
    const ByteArray plain = args[0].toBytes();
    if (framed) {
        FUZZ_CHECK(payload.size() % B == 0);
        const std::size_t overhead = payload.size() - plain.size();
        FUZZ_CHECK(plain.size() <= payload.size() && overhead >= 12 && overhead <= B + 11);
    } else {
        FUZZ_CHECK(plain.size() == payload.size());
    }
    if (facts().kind != fuzz::Kind::Service) FUZZ_CHECK(log.completedPass());

    // Decrypt(Encrypt(x)) = x; for the same-length ciphers encryption also gives back the input.
    std::vector<Variant> again{Variant(plain), Variant::missing()};
    fuzz::call(*object, "EncryptByte", again);
    if (!framed) FUZZ_CHECK(again[0].toBytes() == payload);
    fuzz::call(*object, "DecryptByte", again);
    FUZZ_CHECK(again[0].toBytes() == plain);
}

// clsDS2: the key is a byte array that the call may lengthen; there is no check of any kind, so
// every buffer of five bytes or more decrypts.
void ds2Decrypt(const ByteArray& payload, const ByteArray& key) {
    const auto object = fuzz::makeObject(fuzz::progId());
    fuzz::ProgressLog log(*object);
    std::vector<Variant> args{Variant(payload), Variant(key)};
    Variant result;
    try {
        result = fuzz::call(*object, "DecryptByte", args);
    } catch (const platform::Error& e) {
        FUZZ_CHECK(ravelin::testing::documentedOperationError(facts(), e));
        if (e.number() == platform::errc::kOverflow) FUZZ_CHECK(key.size() > 32768);
        if (e.number() == platform::errc::kSubscriptOutOfRange) FUZZ_CHECK(payload.size() <= 5);
        return;
    }
    FUZZ_CHECK(payload.size() >= 5 && key.size() <= 32768);
    const ByteArray plain = args[0].toBytes();
    FUZZ_CHECK(plain.size() == payload.size() - 5);
    FUZZ_CHECK(result.toBytes() == plain);
    const ByteArray extended = args[1].toBytes();
    FUZZ_CHECK(extended.size() == std::max<std::size_t>(key.size(), 3));
    for (std::size_t i = 0; i < extended.size(); ++i) {
        FUZZ_CHECK(extended[i] == (i < key.size() ? key[i] : 1));
    }
    const std::vector<std::int32_t> kPasses{6,  12, 19, 25, 31, 38, 44, 50,
                                            56, 62, 69, 75, 81, 88, 94, 100};
    FUZZ_CHECK(log.values == kPasses);

    std::vector<Variant> again{Variant(plain), Variant(extended)};
    try {
        fuzz::call(*object, "EncryptByte", again);
    } catch (const platform::Error& e) {
        // Framing an empty payload may be refused.
        FUZZ_CHECK(plain.empty() && e.number() == platform::errc::kSubscriptOutOfRange);
        return;
    }
    FUZZ_CHECK(again[0].toBytes().size() == plain.size() + 5);
    fuzz::call(*object, "DecryptByte", again);
    FUZZ_CHECK(again[0].toBytes() == plain);
}

// The classes with a byte operation of their own: DecryptByte on a byte array.
bool servesClass(const platform::ClassInfo& info) {
    const auto* m = info.findByName("DecryptByte", platform::MemberKind::Method);
    return m && !m->params.empty() && m->params[0].type == platform::VarType::Bytes;
}

}  // namespace

FUZZ_SERVES(servesClass)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    fuzz::Input input(bytes, size);
    const auto key = input.key();
    const auto payload = input.rest();
    if (facts().kind == fuzz::Kind::DS2) {
        ds2Decrypt(payload, platform::text::toAnsi(key));
    } else {
        patternDecrypt(payload, key);
    }
    return 0;
}
