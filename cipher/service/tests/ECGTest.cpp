/*
 * Tests clsECG and the fixed arithmetic beneath it. The helpers in namespace ecg give the same
 * result for the same input, so they are checked against exact values, including rounding ties and
 * the limits of 32 bits. The numbers and strings the class draws are checked by range, length and
 * spread instead. The last tests cover late-bound calls, which must not alter the caller's
 * arguments, and the published type information.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "cipher/framework/ByteOrder.h"
#include "cipher/service/clsECG.h"
#include "platform/testing/RaisesError.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

using platform::Variant;

// Every expected hash is below 5242880, which is 5 * 2^20. The empty text has a nonzero one as
// well, because the closing rounds run even without characters.
TEST(EcgRecipe, TextHash) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"0", 2508222}, {"123456", 2516205}, {"-42", 2944848}, {"", 2268789}, {"999999", 2788235},
    };
    for (const auto& [text, hash] : cases) EXPECT_EQ(ecg::textHash(text), hash) << text;
}

TEST(EcgRecipe, IdentifierNumber) {
    struct Case {
        std::int32_t g0, g1, g2;
        double number;
    };
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // The sum is divided, rounded, then reduced: 163830 - 1 + 2 = 163831 gives 5.00003, so 5.
    // Three times kMax is 6442450941, which gives 196620, and less 6 * 32766 that leaves 24.
    // Reducing before rounding would break the tie cases.
    const Case cases[] = {
        {0, 0, 0, 0},
        {16383, 0, 0, 0},    // 0.5 rounds to even 0
        {49149, 0, 0, 2},    // 1.5 rounds to even 2
        {-49149, 0, 0, -2},  // and keeps its sign
        {163830, -1, 2, 5},
        {1073610756, 0, 0, 0},  // 32766 itself
        {1073643522, 0, 0, 1},
        {kMax, kMax, kMax, 24},  // the sum is taken beyond 32 bits
        {kMin, kMin, kMin, -24},
        {123456789, -987654321, 55555, -26373},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 16> id{};
        id.fill(0xEE);  // the last four bytes do not count
        // The cast keeps the bit pattern of a negative word, which the function has to read back
        // as signed.
        bytes::store32le(&id[0], static_cast<std::uint32_t>(c.g0));
        bytes::store32le(&id[4], static_cast<std::uint32_t>(c.g1));
        bytes::store32le(&id[8], static_cast<std::uint32_t>(c.g2));
        EXPECT_EQ(ecg::identifierNumber(id), c.number) << c.g0 << " " << c.g1 << " " << c.g2;
    }
}

TEST(EcgRecipe, FirstSeedOverflowsOutsideSigned32Bits) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(ecg::firstSeed(3, 1000, -7), 996);
    EXPECT_EQ(ecg::firstSeed(0, kMax, 0), kMax);
    EXPECT_EQ(ecg::firstSeed(5, kMin, -5), kMin);
    // Each of these sums lies exactly one outside the range, such as kMin + 2 - 3 = kMin - 1,
    // while the sums above reach both limits without an error.
    for (const auto& [x, t, y] : {std::tuple{1, kMax, 0}, std::tuple{0, kMax - 1, 2},
                                  std::tuple{-1, kMin, 0}, std::tuple{-3, kMin + 2, 0}}) {
        EXPECT_THAT([&] { ecg::firstSeed(x, t, y); },
                    platform::testing::RaisesError(platform::errc::kOverflow))
            << x << " " << t << " " << y;
    }
}

TEST(clsECG, RandomNumberStaysInItsRange) {
    struct Case {
        double lower, upper;
        int draws;
        std::set<double> allowed;
        bool everyValueSeen;
    };
    // The allowed values follow from Lower + floor(u * (Upper - Lower + 1)) with u from 0 up to
    // but not including 1. For 0 and 0.5 the product stays below 1.5, so 1 is allowed although it
    // exceeds Upper. For 2.5 and 2.5 the floor is 0 and the fraction survives.
    const Case cases[] = {
        {1, 6, 600, {1, 2, 3, 4, 5, 6}, true}, {5, 5, 20, {5}, true},
        {0, 0.5, 200, {0, 1}, true},  // Upper - Lower + 1 = 1.5
        {-10, -8, 200, {-10, -9, -8}, true},   {-2, 2, 200, {-2, -1, 0, 1, 2}, true},
        {2.5, 2.5, 10, {2.5}, true},
    };
    clsECG ecg;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << ".." << c.upper);
        std::set<double> seen;
        for (int i = 0; i < c.draws; ++i) {
            // The loop counter serves as the custom seed, so the draws start with the default 0
            // and go on with a different seed each time.
            const double r = ecg.RandomNumber(c.lower, c.upper, i);
            EXPECT_TRUE(c.allowed.count(r)) << r;
            seen.insert(r);
        }
        if (c.everyValueSeen) {
            EXPECT_EQ(seen, c.allowed);
        }
    }
    // No bounds test: Upper < Lower follows the formula, Lower + floor(u * (Upper - Lower + 1)).
    for (int i = 0; i < 50; ++i) {
        // Here the factor is 5 - 10 + 1 = -4, so the floor runs from -4 to 0 and the result from 6
        // to 10.
        const double r = ecg.RandomNumber(10, 5);
        EXPECT_TRUE(r >= 6 && r <= 10 && r == std::floor(r)) << r;
    }
}

TEST(clsECG, RandomStringLengthsAndCodes) {
    // Fractions are cut off, not rounded, and a negative length gives an empty string, not an
    // error.
    const std::pair<double, std::size_t> cases[] = {
        {-5, 0}, {0, 0}, {0.9, 0}, {1, 1}, {3.7, 3}, {1500, 1500},  // past the builder's first 1024
    };
    clsECG ecg;
    std::set<std::uint8_t> codes;
    for (const auto& [length, expected] : cases) {
        const std::u16string s = ecg.RandomString(length);
        ASSERT_EQ(s.size(), expected) << length;
        for (const char16_t c : s) {
            // A drawn character must have an ANSI code, and that code is never 0, which leaves 1
            // to 255.
            const auto code = platform::text::charToAnsi(c);
            ASSERT_TRUE(code.has_value()) << int(c);
            EXPECT_NE(*code, 0);
            codes.insert(*code);
        }
    }
    // 1504 draws from 255 codes leave very few unseen unless the draws are stuck.
    EXPECT_GT(codes.size(), 200u);
}

TEST(clsECG, LateBoundArgumentsAreLeftAsTheyWere) {
    clsECG ecg;
    // Equal bounds make the result certain whatever is drawn: 7 + floor(u * 1) is 7. The integer
    // arguments have to be converted for the call, and the comparison with the copy shows that the
    // converted values are not written back.
    std::vector<Variant> args{Variant(std::int32_t{7}), Variant(7.0), Variant(std::int16_t{3})};
    const std::vector<Variant> before = args;
    const Variant r = ecg.invoke("randomnumber", platform::MemberKind::Method, args);
    EXPECT_EQ(r, Variant(7.0));
    EXPECT_EQ(args, before);

    std::vector<Variant> omitted{Variant(-1.0), Variant(-1.0)};
    EXPECT_EQ(ecg.invoke("RandomNumber", platform::MemberKind::Method, omitted), Variant(-1.0));

    // The text is converted to 2.5 and cut to a length of 2, yet the caller's variant must still
    // hold the text.
    std::vector<Variant> length{Variant(std::u16string(u"2.5"))};
    const Variant s = ecg.invoke("RandomString", platform::MemberKind::Method, length);
    EXPECT_EQ(s.toText().size(), 2u);
    EXPECT_EQ(length[0], Variant(std::u16string(u"2.5")));
}

// Late-bound callers rely on these names, ids, types and their order, so a change in the class's
// description has to fail here.
TEST(clsECG, TypeInformation) {
    clsECG ecg;
    const auto& info = ecg.classInfo();
    EXPECT_EQ(info.progId(), "Ravelin.clsECG");
    EXPECT_TRUE(info.events.empty());
    ASSERT_EQ(info.members.size(), 2u);
    const auto& number = info.members[0];
    EXPECT_EQ(number.name, "RandomNumber");
    EXPECT_EQ(number.id, 0x60030001);
    EXPECT_EQ(number.result, platform::VarType::F64);
    ASSERT_EQ(number.params.size(), 3u);
    const char* names[] = {"Lower", "Upper", "CustomSeed"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(number.params[i].name, names[i]);
        EXPECT_EQ(number.params[i].type, platform::VarType::F64);
        EXPECT_TRUE(number.params[i].byRef);
        EXPECT_EQ(number.params[i].optional, i == 2);
    }
    const auto& text = info.members[1];
    EXPECT_EQ(text.name, "RandomString");
    EXPECT_EQ(text.id, 0x60030002);
    EXPECT_EQ(text.result, platform::VarType::Text);
    ASSERT_EQ(text.params.size(), 1u);
    EXPECT_EQ(text.params[0].name, "Length");
    EXPECT_TRUE(text.params[0].byRef);
    // The pointer must be that of the _clsECG base, since the caller gets it back as an untyped
    // address.
    EXPECT_EQ(platform::queryInterface<_clsECG>(ecg), static_cast<_clsECG*>(&ecg));
}

}  // namespace
}  // namespace ravelin
