#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/component/ClassBuilder.h"

namespace ravelin {

// An enumeration of the library's own, as the type information publishes it.
struct EnumDescription {
    std::string_view name;
    std::span<const std::pair<std::string_view, std::int32_t>> values;
};

// What one pattern class publishes beyond the common seven, stated once beside its code as
//   static constexpr PatternSurface kSurface{.className = "clsName", .cipherName = u"Name", ...};
// The type information is built from it (patternClassInfo), and the shared operations take from
// it the name their error descriptions use.
struct PatternSurface {
    std::string_view className;      // "clsName": identifier Ravelin.clsName, interface _clsName
    std::u16string_view cipherName;  // "Name": "Incorrect size descriptor in Name decryption"
    // The name of the key argument of the byte and string operations (the file operations always
    // call theirs Key).
    std::string_view keyArgument = "Key";
    // The byte operations also return a text, always empty.
    bool encryptByteReturnsText = false;
    bool decryptByteReturnsText = false;
    bool raisesProgress = true;
    // When it has a name: Key takes a leading optional MinKeyLength of this enumeration (the
    // interface then offers setKeyWithMinimum).
    EnumDescription keyLengths = {};
};

namespace detail {
// A byte operation as published: bound to the plain member, or to the one that also returns the
// always-empty text.
template <auto Plain, auto ReturningText, bool ReturnsText>
void byteOperation(platform::ClassBuilder& b, const char* name, const platform::Param& key) {
    if constexpr (ReturnsText) {
        b.method<ReturningText>(name, {"byteArray", key});
    } else {
        b.method<Plain>(name, {"byteArray", key});
    }
}
}  // namespace detail

// The type information of pattern class C from C::kSurface: the common seven in interface order
// (dispatch identifiers from 0x60030001, Key 0x68030000), Progress (1) where it raises it, and the
// enumeration of its Key.
template <class C>
platform::ClassInfo patternClassInfo() {
    constexpr const PatternSurface& s = C::kSurface;
    using platform::optional;
    const platform::Param key = platform::Param(std::string(s.keyArgument)).optional();
    platform::ClassBuilder b("Ravelin", std::string(s.className));
    detail::byteOperation<&C::DecryptByte, &C::decryptByteReturningText, s.decryptByteReturnsText>(
        b, "DecryptByte", key);
    b.method<&C::DecryptFile>("DecryptFile", {"SourceFile", "DestFile", optional("Key")});
    b.method<&C::DecryptString>("DecryptString", {"Text", key});
    detail::byteOperation<&C::EncryptByte, &C::encryptByteReturningText, s.encryptByteReturnsText>(
        b, "EncryptByte", key);
    b.method<&C::EncryptFile>("EncryptFile", {"SourceFile", "DestFile", optional("Key")});
    b.method<&C::EncryptString>("EncryptString", {"Text", key});
    if constexpr (!s.keyLengths.name.empty()) {
        const std::string enumName(s.keyLengths.name);
        b.propertyPut<&C::setKeyWithMinimum>(
            "Key", {platform::Param("MinKeyLength").optional().ofEnum(enumName), "Key"});
        platform::EnumInfo e{enumName, {}};
        for (const auto& [name, value] : s.keyLengths.values) e.values.emplace_back(name, value);
        b.enumeration(std::move(e));
    } else {
        b.propertyPut<&C::setKey>("Key", {"Key"});
    }
    if constexpr (s.raisesProgress) b.event<std::int32_t&>("Progress", {"Percent"}, 1);
    return b.build();
}

// Built once, on first use, for all objects of C.
template <class C>
const platform::ClassInfo& classInfoOf() {
    static const platform::ClassInfo info = patternClassInfo<C>();
    return info;
}

}  // namespace ravelin
