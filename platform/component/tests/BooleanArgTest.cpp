/*
 * Checks how BooleanArg reads a Variant in two ways: isTrue, which holds for -1 but not for 1, and
 * isNonzero, which holds for both.
 */
#include <gtest/gtest.h>

#include "platform/component/BooleanArg.h"
#include "platform/component/Error.h"
#include "platform/testing/RaisesError.h"

namespace platform {
namespace {

TEST(BooleanArg, TrueIsAllBitsSetNonzeroIsAnyValue) {
    struct Case {
        Variant value;
        bool isTrue, isNonzero;
    };
    // The 0.5 row guards against rounding to an integer first, which would give 0 and lose the
    // nonzero answer. The text rows must be converted before they are judged.
    const Case cases[] = {
        {Variant(true), true, true},
        {Variant(false), false, false},
        {Variant::missing(), false, false},
        {Variant(std::int16_t{-1}), true, true},
        {Variant(std::int16_t{1}), false, true},
        {Variant(std::int32_t{-1}), true, true},
        {Variant(std::int32_t{2}), false, true},
        {Variant(-1.0), true, true},
        {Variant(0.5), false, true},
        {Variant(u"True"), true, true},
        {Variant(u"0"), false, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const BooleanArg arg(cases[i].value);
        EXPECT_EQ(arg.isTrue(), cases[i].isTrue) << "case " << i;
        EXPECT_EQ(arg.isNonzero(), cases[i].isNonzero) << "case " << i;
    }
    EXPECT_TRUE(BooleanArg(true).isTrue());
    // A default-constructed argument counts as zero.
    EXPECT_FALSE(BooleanArg().isNonzero());
    EXPECT_THAT([] { BooleanArg(Variant(u"maybe")); }, testing::RaisesError(errc::kTypeMismatch));
}

}  // namespace
}  // namespace platform
