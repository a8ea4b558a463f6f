#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/component/Export.h"

namespace platform {

class Dispatch;
using ByteArray = std::vector<std::uint8_t>;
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
    friend bool operator==(Missing, Missing) = default;
};

// What travels between late-bound hosts and objects. Coercions follow automation rules; one that
// cannot be made raises error 13, a number out of range error 6.
class PLATFORM_EXPORT Variant {
public:
    using Type = VarType;

    Variant() = default;
    Variant(Missing) : value_(Missing{}) {}
    Variant(bool b) : value_(b) {}
    Variant(std::int16_t i) : value_(i) {}
    Variant(std::int32_t i) : value_(i) {}
    Variant(double d) : value_(d) {}
    Variant(std::u16string s) : value_(std::move(s)) {}
    Variant(const char16_t* s) : value_(std::u16string(s)) {}
    Variant(ByteArray b) : value_(std::move(b)) {}
    Variant(ObjectRef o) : value_(std::move(o)) {}

    static Variant missing() { return Variant(Missing{}); }

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isEmpty() const { return type() == Type::Empty; }
    bool isMissing() const { return type() == Type::Missing; }

    // Copies converted to the wanted type; an omitted argument reads as the type's zero value.
    bool toBool() const;
    std::int16_t toI16() const;
    std::int32_t toI32() const;
    double toF64() const;
    std::u16string toText() const;
    ByteArray toBytes() const;
    ObjectRef toObject() const;

    // The stored value, converted in place first, for members that write back through a
    // by-reference parameter.
    ByteArray& bytesRef();
    std::u16string& textRef();
    double& f64Ref();
    std::int32_t& i32Ref();
    std::int16_t& i16Ref();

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
