#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/component/Variant.h"

// How a C++ type travels in a Variant, one trait per supported type, read by everything that
// moves values between C++ members and late-bound callers (parameters, results, events):
//   kType    the automation type it is declared as in the type information
//   from(v)  a copy of v as this type, coerced by automation rules (error 13, error 6)
//   ref(v)   for the types a member may take by non-const reference: v converted in place, the
//            value the member then writes back into
// A type without a trait cannot be bound.
namespace platform {

// The trait of T, as the top of this header describes it. There are traits for bool, std::int16_t,
// std::int32_t, double, std::u16string, ByteArray, ObjectRef, Variant and BooleanArg.
template <class T>
struct VariantTraits;

// \cond
#define PLATFORM_VARIANT_TRAITS(T, VT, FROM)                 \
    template <>                                              \
    struct VariantTraits<T> {                                \
        static constexpr VarType kType = VarType::VT;        \
        static T from(const Variant& v) { return v.FROM(); } \
    }
#define PLATFORM_VARIANT_TRAITS_WRITABLE(T, VT, FROM, REF)   \
    template <>                                              \
    struct VariantTraits<T> {                                \
        static constexpr VarType kType = VarType::VT;        \
        static T from(const Variant& v) { return v.FROM(); } \
        static T& ref(Variant& v) { return v.REF(); }        \
    }
PLATFORM_VARIANT_TRAITS(bool, Bool, toBool);
PLATFORM_VARIANT_TRAITS_WRITABLE(std::int16_t, I16, toI16, i16Ref);
PLATFORM_VARIANT_TRAITS_WRITABLE(std::int32_t, I32, toI32, i32Ref);
PLATFORM_VARIANT_TRAITS_WRITABLE(double, F64, toF64, f64Ref);
PLATFORM_VARIANT_TRAITS_WRITABLE(std::u16string, Text, toText, textRef);
PLATFORM_VARIANT_TRAITS_WRITABLE(ByteArray, Bytes, toBytes, bytesRef);
PLATFORM_VARIANT_TRAITS(ObjectRef, Object, toObject);
#undef PLATFORM_VARIANT_TRAITS
#undef PLATFORM_VARIANT_TRAITS_WRITABLE

template <>
struct VariantTraits<Variant> {
    static constexpr VarType kType = VarType::Variant;
    static Variant from(const Variant& v) { return v; }
    static Variant& ref(Variant& v) { return v; }
};
// \endcond

// A parameter through which the member's changes reach the caller: a non-const reference.
template <class T>
inline constexpr bool isWrittenBack =
    std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>;

// The automation type of a C++ parameter, result or event argument type (references and const
// aside); void is Void.
template <class T>
constexpr VarType varTypeOf() {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<V>) {
        return VarType::Void;
    } else {
        return VariantTraits<V>::kType;
    }
}

}  // namespace platform
