/*
 * Converts the value held in a Variant to a requested type, as a copy or in place. Numeric
 * conversions meet in toF64: toI32 and toI16 round its result, and toText formats it. Text goes
 * the other way through parseNumber. The writable references share coerceInPlace, which calls the
 * copying conversion and stores its result back, so both routes follow the same rules.
 * Combinations without a conversion end in typeMismatch, and values outside the integer range in
 * overflow.
 */
#include "platform/component/Variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/component/Error.h"

namespace platform {
namespace {

[[noreturn]] void typeMismatch() {
    throw Error::standard(errc::kTypeMismatch);
}
[[noreturn]] void overflow() {
    throw Error::standard(errc::kOverflow);
}

// Automation rounds a double to an integer half to even.
template <class Int>
Int roundToInteger(double d) {
    // nearbyint follows the current rounding mode, half to even by default: 2.5 gives 2 and 3.5
    // gives 4. The range test comes after rounding, so for 16 bits 32767.4 passes as 32767 while
    // 32767.5 becomes 32768 and overflows.
    const double r = std::nearbyint(d);
    // Written as a negated test so that NaN, for which both comparisons are false, also overflows
    // instead of reaching the cast.
    if (!(r >= double(std::numeric_limits<Int>::min()) &&
          r <= double(std::numeric_limits<Int>::max()))) {
        overflow();
    }
    return static_cast<Int>(r);
}

double parseNumber(const std::u16string& s) {
    std::string ascii;
    for (const char16_t c : s) {
        if (c > 0x7F) typeMismatch();
        ascii.push_back(static_cast<char>(c));
    }
    const auto first = ascii.find_first_not_of(" \t");
    const auto last = ascii.find_last_not_of(" \t");
    // Empty or blank text is a type mismatch, not zero.
    if (first == std::string::npos) typeMismatch();
    std::string_view v(ascii.data() + first, last - first + 1);
    // from_chars accepts a leading minus but no plus.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double d = 0;
    // Parsing must use up the whole text: "12x" stops at the x and is a mismatch.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    // from_chars also reads "inf" and "nan", which are no numbers to automation.
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d)) typeMismatch();
    return d;
}

// Fifteen significant digits, as automation shows a double: 0.1 + 0.2 is "0.3", 1e20 "1E+20".
std::u16string formatNumber(double d) {
    if (d == 0) return u"0";  // also for -0
    char buf[32];
    // Fifteen digits with sign, point and exponent fit well within the 32 bytes.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    std::u16string out;
    for (const char* c = buf; ec == std::errc() && c != end; ++c) {
        out.push_back(*c == 'e' ? u'E' : static_cast<char16_t>(*c));
    }
    return out;
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    // Only A to Z are folded, which is enough for the words True and False.
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

}  // namespace

bool Variant::toBool() const {
    switch (type()) {
        case Type::Empty:
        case Type::Missing:
            return false;
        case Type::Bool:
            return std::get<bool>(value_);
        case Type::I16:
            return std::get<std::int16_t>(value_) != 0;
        case Type::I32:
            return std::get<std::int32_t>(value_) != 0;
        case Type::F64:
            return std::get<double>(value_) != 0;
        case Type::Text: {
            const auto& s = std::get<std::u16string>(value_);
            if (equalsIgnoringCase(s, u"True")) return true;
            if (equalsIgnoringCase(s, u"False")) return false;
            return parseNumber(s) != 0;
        }
        default:
            typeMismatch();
    }
}

double Variant::toF64() const {
    switch (type()) {
        case Type::Empty:
        case Type::Missing:
            return 0;
        case Type::Bool:
            // True counts as -1, all bits set, so toI32 and toI16 give -1 for it as well.
            return std::get<bool>(value_) ? -1 : 0;
        case Type::I16:
            return std::get<std::int16_t>(value_);
        case Type::I32:
            return std::get<std::int32_t>(value_);
        case Type::F64:
            return std::get<double>(value_);
        case Type::Text:
            return parseNumber(std::get<std::u16string>(value_));
        default:
            typeMismatch();
    }
}

std::int32_t Variant::toI32() const {
    switch (type()) {
        case Type::I16:
            return std::get<std::int16_t>(value_);
        case Type::I32:
            return std::get<std::int32_t>(value_);
        default:
            return roundToInteger<std::int32_t>(toF64());
    }
}

std::int16_t Variant::toI16() const {
    if (type() == Type::I16) return std::get<std::int16_t>(value_);
    return roundToInteger<std::int16_t>(toF64());
}

std::u16string Variant::toText() const {
    switch (type()) {
        case Type::Empty:
        case Type::Missing:
            return {};
        case Type::Bool:
            return std::get<bool>(value_) ? u"True" : u"False";
        case Type::I16:
        case Type::I32:
        case Type::F64:
            // Passing through double loses nothing: a 32-bit integer has at most ten digits, below
            // the fifteen kept.
            return formatNumber(toF64());
        case Type::Text:
            return std::get<std::u16string>(value_);
        default:
            typeMismatch();
    }
}

// Only Missing reads as an empty array; Empty is a type mismatch here, unlike in the other
// conversions.
ByteArray Variant::toBytes() const {
    switch (type()) {
        case Type::Missing:
            return {};
        case Type::Bytes:
            return std::get<ByteArray>(value_);
        default:
            typeMismatch();
    }
}

ObjectRef Variant::toObject() const {
    switch (type()) {
        case Type::Empty:
        case Type::Missing:
            return nullptr;
        case Type::Object:
            return std::get<ObjectRef>(value_);
        default:
            typeMismatch();
    }
}

template <class T>
T& Variant::coerceInPlace() {
    // A conversion that raises an error does so before the assignment, so the old value stays. The
    // returned reference is valid only until the Variant takes on another type.
    if (!std::holds_alternative<T>(value_)) {
        if constexpr (std::is_same_v<T, ByteArray>) value_ = toBytes();
        if constexpr (std::is_same_v<T, std::u16string>) value_ = toText();
        if constexpr (std::is_same_v<T, double>) value_ = toF64();
        if constexpr (std::is_same_v<T, std::int32_t>) value_ = toI32();
        if constexpr (std::is_same_v<T, std::int16_t>) value_ = toI16();
    }
    return std::get<T>(value_);
}

ByteArray& Variant::bytesRef() {
    return coerceInPlace<ByteArray>();
}
std::u16string& Variant::textRef() {
    return coerceInPlace<std::u16string>();
}
double& Variant::f64Ref() {
    return coerceInPlace<double>();
}
std::int32_t& Variant::i32Ref() {
    return coerceInPlace<std::int32_t>();
}
std::int16_t& Variant::i16Ref() {
    return coerceInPlace<std::int16_t>();
}

}  // namespace platform
