#pragma once

#include "platform/component/VariantTraits.h"

namespace platform {

// A Boolean argument as its caller passed it. Members for which any nonzero value is True take
// `bool`; the few that act only on True itself (all bits set) take this and ask isTrue(). There a
// number counts as True only when it is -1, while a Boolean, or a text that reads as one, counts
// by its value.
class BooleanArg {
public:
    // The Boolean value given: True counts as all bits set.
    BooleanArg(bool value = false) : nonzero_(value), allBitsSet_(value) {}
    // Error 13 when the value reads as no Boolean, as for a `bool` parameter.
    BooleanArg(const Variant& value) : nonzero_(value.toBool()), allBitsSet_(allBitsSet(value)) {}

    // Whether the argument was True itself (all bits set).
    bool isTrue() const { return allBitsSet_; }
    // Whether the argument was any true value.
    bool isNonzero() const { return nonzero_; }

private:
    static bool allBitsSet(const Variant& v) {
        switch (v.type()) {
            case Variant::Type::I16:
                return v.toI16() == -1;
            case Variant::Type::I32:
                return v.toI32() == -1;
            case Variant::Type::F64:
                return v.toF64() == -1;
            default:
                return v.toBool();
        }
    }

    bool nonzero_;
    bool allBitsSet_;
};

// Declared Boolean; read with the rule above.
template <>
struct VariantTraits<BooleanArg> {
    // Declared Boolean.
    static constexpr VarType kType = VarType::Bool;
    // The argument, read with the rule of BooleanArg.
    static BooleanArg from(const Variant& v) { return BooleanArg(v); }
};

}  // namespace platform
