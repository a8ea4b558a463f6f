#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/component/Export.h"

namespace platform {

class Dispatch;
// A byte buffer, the byte operations' data: indexed from 0, resized and rewritten in place.
using ByteArray = std::vector<std::uint8_t>;
// A reference to an object; the object is released with its last reference.
using ObjectRef = std::shared_ptr<Dispatch>;

// The types of the automation layer. A Variant holds one of the first nine; a declaration in the
// type information may also name Variant (any of them), an enumeration, or Void (no result).
enum class VarType : std::uint8_t {
    Empty,
    Missing,
    Bool,
    I16,
    I32,
    F64,
    Text,
    Bytes,
    Object,
    Variant,
    Enum,
    Void
};

// The argument left out of an optional parameter.
struct Missing {
    // Every omitted argument is like every other.
    friend bool operator==(Missing, Missing) = default;
};

// What travels between late-bound hosts and objects. Coercions follow automation rules; one that
// cannot be made raises error 13, a number out of range error 6.
class PLATFORM_EXPORT Variant {
public:
    // The kind of value held: VarType::Empty to VarType::Object.
    using Type = VarType;

    // Empty: no value.
    Variant() = default;
    // An omitted argument.
    Variant(Missing) : value_(Missing{}) {}
    // A Boolean.
    Variant(bool b) : value_(b) {}
    // A 16-bit integer.
    Variant(std::int16_t i) : value_(i) {}
    // A 32-bit integer.
    Variant(std::int32_t i) : value_(i) {}
    // A double.
    Variant(double d) : value_(d) {}
    // A text.
    Variant(std::u16string s) : value_(std::move(s)) {}
    // A text.
    Variant(const char16_t* s) : value_(std::u16string(s)) {}
    // A byte array.
    Variant(ByteArray b) : value_(std::move(b)) {}
    // An object reference.
    Variant(ObjectRef o) : value_(std::move(o)) {}

    // The value of an omitted optional argument.
    static Variant missing() { return Variant(Missing{}); }

    // The kind of value held.
    Type type() const { return static_cast<Type>(value_.index()); }
    // Whether no value is held.
    bool isEmpty() const { return type() == Type::Empty; }
    // Whether this is an omitted argument.
    bool isMissing() const { return type() == Type::Missing; }

    // Copies converted to the wanted type; an omitted argument reads as the type's zero value.
    bool toBool() const;
    // As a 16-bit integer (error 6 when out of range).
    std::int16_t toI16() const;
    // As a 32-bit integer (error 6 when out of range).
    std::int32_t toI32() const;
    // As a double.
    double toF64() const;
    // As a text.
    std::u16string toText() const;
    // As a byte array.
    ByteArray toBytes() const;
    // As an object reference.
    ObjectRef toObject() const;

    // The stored value, converted in place first, for members that write back through a
    // by-reference parameter.
    ByteArray& bytesRef();
    // The stored value as a text, converted in place first.
    std::u16string& textRef();
    // The stored value as a double, converted in place first.
    double& f64Ref();
    // The stored value as a 32-bit integer, converted in place first.
    std::int32_t& i32Ref();
    // The stored value as a 16-bit integer, converted in place first.
    std::int16_t& i16Ref();

    // Equal when of the same kind with the same value (no coercion).
    friend bool operator==(const Variant&, const Variant&) = default;

private:
    template <class T>
    T& coerceInPlace();

    // In the order of VarType: type() is the index of the alternative held.
    std::variant<std::monostate, Missing, bool, std::int16_t, std::int32_t, double, std::u16string,
                 ByteArray, ObjectRef>
        value_;
};

}  // namespace platform
