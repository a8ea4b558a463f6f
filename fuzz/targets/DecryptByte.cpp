// DecryptByte of one class on arbitrary bytes under an arbitrary key, through late binding as a
// host would call it: it either succeeds or raises one of the documented errors, and whatever
// it decrypts encrypts and decrypts back to itself.
#include <set>

#include "cipher/core/ClassTable.h"
#include "fuzz/FuzzInput.h"
#include "platform/component/Error.h"
#include "platform/component/Registry.h"

namespace {

platform::ObjectRef makeObject() {
    static const bool registered = [] {
        for (const auto& c : ravelin::classTable()) {
            if (c.create) platform::registerInProcess(std::string(c.progId), c.create);
        }
        return true;
    }();
    (void)registered;
    return platform::createObject(FUZZ_PROGID);
}

const std::set<std::int32_t> kDocumentedErrors = {platform::kObjectErrorBase,
                                                  platform::errc::kSubscriptOutOfRange,
                                                  platform::errc::kDivisionByZero,
                                                  platform::errc::kOverflow};

platform::Variant call(platform::Dispatch& object, const char* member, platform::Variant& data,
                       platform::Variant key) {
    platform::Variant args[] = {data, std::move(key)};
    auto result = object.invoke(member, platform::MemberKind::Method, args);
    data = args[0];
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    fuzz::Input input(bytes, size);
    const auto key = fuzz::Input::text(input.shortPiece());
    const auto payload = input.rest();
    const auto object = makeObject();

    platform::Variant data{platform::ByteArray(payload)};
    try {
        call(*object, "DecryptByte", data, platform::Variant(key));
    } catch (const platform::Error& e) {
        FUZZ_CHECK(kDocumentedErrors.count(e.number()) == 1);
        return 0;
    }
    const platform::ByteArray plain = data.toBytes();
    FUZZ_CHECK(plain.size() <= payload.size());
    platform::Variant again{plain};
    call(*object, "EncryptByte", again, platform::Variant(key));
    call(*object, "DecryptByte", again, platform::Variant(key));
    FUZZ_CHECK(again.toBytes() == plain);
    return 0;
}
