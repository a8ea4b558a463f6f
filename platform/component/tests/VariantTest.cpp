/*
 * Pins down how a Variant converts to numbers, text, booleans and bytes, and which error a refused
 * conversion raises. Most tests run a table of inputs through one conversion and name the failing
 * row. The last test covers the reference accessors, which convert the stored value itself and
 * hand out a reference to it, where the other conversions return a result.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "platform/component/Error.h"
#include "platform/component/Variant.h"
#include "platform/testing/RaisesError.h"

namespace platform {
namespace {

using platform::testing::errorNumberOf;
using platform::testing::RaisesError;

TEST(Variant, CoercesToIntegersByAutomationRules) {
    struct Case {
        Variant from;
        std::int32_t i32;
    };
    // Text goes through the same rounding as a number: "-1.5" lies halfway between -2 and -1 and
    // goes to the even -2. The last row is above the largest 32-bit value but rounds down to it,
    // so it still fits.
    const Case cases[] = {
        {Variant(), 0},
        {Variant::missing(), 0},
        {Variant(true), -1},  // true is all bits set
        {Variant(false), 0},
        {Variant(std::int16_t{-7}), -7},
        {Variant(2.5), 2},  // halves round to even
        {Variant(3.5), 4},
        {Variant(-2.5), -2},
        {Variant(u" 42 "), 42},
        {Variant(u"+17"), 17},
        {Variant(u"-1.5"), -2},
        {Variant(u"1e3"), 1000},
        {Variant(2147483647.4), 2147483647},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].from.toI32(), cases[i].i32) << "case " << i;
    }
    EXPECT_EQ(Variant(32767).toI16(), 32767);
    EXPECT_EQ(Variant(u"-32768").toI16(), -32768);
}

TEST(Variant, FailedCoercionsAreTypeMismatchAndOutOfRangeIsOverflow) {
    const ByteArray bytes{1, 2, 3};
    struct Case {
        const char* what;
        std::function<void()> coerce;
        std::int32_t error;
    };
    // The two errors separate what cannot be read as the target type from what can be read but
    // does not fit. Infinity as a double is a number too large for 32 bits, so it overflows; the
    // text "inf" is not accepted as a number at all, so it is a mismatch.
    const Case cases[] = {
        {"text that is no number", [] { Variant(u"12abc").toI32(); }, errc::kTypeMismatch},
        {"empty text", [] { Variant(u"").toF64(); }, errc::kTypeMismatch},
        {"blank text", [] { Variant(u"  ").toI32(); }, errc::kTypeMismatch},
        {"infinity spelled out", [] { Variant(u"inf").toF64(); }, errc::kTypeMismatch},
        {"nan spelled out", [] { Variant(u"nan").toF64(); }, errc::kTypeMismatch},
        {"non-ASCII digits", [] { Variant(u"\uFF11").toI32(); }, errc::kTypeMismatch},
        {"bytes to a number", [&] { Variant(bytes).toI32(); }, errc::kTypeMismatch},
        {"bytes to text", [&] { Variant(bytes).toText(); }, errc::kTypeMismatch},
        {"text to bytes", [] { Variant(u"abc").toBytes(); }, errc::kTypeMismatch},
        {"a number to an object", [] { Variant(5).toObject(); }, errc::kTypeMismatch},
        {"32768 to 16 bits", [] { Variant(32768).toI16(); }, errc::kOverflow},
        {"2^31 to 32 bits", [] { Variant(2147483648.0).toI32(); }, errc::kOverflow},
        {"text beyond 32 bits", [] { Variant(u"-2147483649").toI32(); }, errc::kOverflow},
        {"infinity to 32 bits", [] { Variant(std::numeric_limits<double>::infinity()).toI32(); },
         errc::kOverflow},
    };
    for (const auto& c : cases) EXPECT_EQ(errorNumberOf(c.coerce), c.error) << c.what;
    // The literal 13 pins the number itself, which the rows above see only through the constant.
    EXPECT_THAT([] { Variant(u"x").toI32(); }, RaisesError(13, u"Type mismatch"));
}

TEST(Variant, CoercesToTextAndBoolean) {
    struct Case {
        Variant from;
        std::u16string text;
    };
    // 0.1 + 0.2 is stored as about 0.30000000000000004; at fifteen digits the tail rounds away and
    // trailing zeros are dropped, leaving 0.3. Exponents have a sign and at least two digits, and
    // negative zero loses its sign.
    const Case cases[] = {
        {Variant(), u""},
        {Variant::missing(), u""},
        {Variant(true), u"True"},
        {Variant(false), u"False"},
        {Variant(std::int16_t{-12}), u"-12"},
        {Variant(2147483647), u"2147483647"},
        {Variant(0.5), u"0.5"},
        {Variant(0.1 + 0.2), u"0.3"},  // fifteen significant digits
        {Variant(1.0 / 3), u"0.333333333333333"},
        {Variant(1e20), u"1E+20"},
        {Variant(1.5e-7), u"1.5E-07"},
        {Variant(-0.0), u"0"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].from.toText(), cases[i].text) << "case " << i;
    }

    // Text may be a truth word in any case or a number. Numbers are compared with zero without
    // rounding first: 0.25 is true, although it would round to 0 as an integer.
    const std::pair<Variant, bool> booleans[] = {
        {Variant(u"True"), true}, {Variant(u"FALSE"), false},
        {Variant(u"true"), true}, {Variant(u"0"), false},
        {Variant(u"-1"), true},   {Variant(0.25), true},
        {Variant(), false},       {Variant(std::int16_t{0}), false},
    };
    for (std::size_t i = 0; i < std::size(booleans); ++i) {
        EXPECT_EQ(booleans[i].first.toBool(), booleans[i].second) << "case " << i;
    }
    EXPECT_THAT([] { Variant(u"yes").toBool(); }, RaisesError(errc::kTypeMismatch));
}

TEST(Variant, ReferencesConvertTheStoredValueInPlace) {
    // A by-reference parameter sees and rewrites the caller's variant.
    Variant v(u"41");
    // The text "41" is replaced by the integer 41 before the reference is handed out, so adding 1
    // leaves 42 in v itself.
    v.i32Ref() += 1;
    EXPECT_EQ(v.type(), Variant::Type::I32);
    EXPECT_EQ(v, Variant(42));

    Variant omitted = Variant::missing();
    omitted.textRef() = u"filled";
    EXPECT_EQ(omitted, Variant(u"filled"));

    Variant buffer(ByteArray{1, 2});
    // The variant already holds bytes, so b refers to its own storage and the byte added through
    // it shows up in buffer.
    ByteArray& b = buffer.bytesRef();
    b.push_back(3);
    EXPECT_EQ(buffer.toBytes(), (ByteArray{1, 2, 3}));

    Variant notBytes(5);
    EXPECT_THAT([&] { notBytes.bytesRef(); }, RaisesError(errc::kTypeMismatch));
    EXPECT_EQ(notBytes, Variant(5)) << "a failed coercion leaves the value as it was";
}

}  // namespace
}  // namespace platform
