/*
 * Tests the generator's range, spread, reseeding and separation by thread, then the entropy
 * source's bytes and 31-bit words. The generator's checks are repeatable because its seeds are
 * fixed; those on entropy are statistical, with bounds loose enough that chance failures are
 * negligible.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/random/Entropy.h"
#include "platform/random/Generator.h"

namespace platform::random {
namespace {

std::vector<float> draws(Generator& g, int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(g.next());
    return v;
}

TEST(Generator, DrawsSinglePrecisionValuesInTheUnitInterval) {
    Generator g;
    g.seed(12345.678);
    double sum = 0;
    std::set<float> distinct;
    for (int i = 0; i < 100000; ++i) {
        const float u = g.next();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        sum += u;
        distinct.insert(u);
    }
    EXPECT_NEAR(sum / 100000, 0.5, 0.01);
    // The state runs through all 2^24 values before repeating, so this bound leaves ample room.
    EXPECT_GT(distinct.size(), 99000u);
}

TEST(Generator, ReseedingWithANumberRepeatsTheSequence) {
    Generator a, b;
    a.seed(42);
    b.seed(42);
    EXPECT_EQ(draws(a, 50), draws(b, 50));
    a.seed(42);
    // Compared with b after equally many draws, not with a's first run: seeding keeps the state's
    // low byte, so the history of both generators has to match.
    const auto again = draws(a, 50);
    b.seed(42);
    EXPECT_EQ(again, draws(b, 50));
    b.seed(43);
    EXPECT_NE(again, draws(b, 50));
    // All of a double's bits count, not just its integer part.
    a.seed(0.25);
    b.seed(0.75);
    EXPECT_NE(draws(a, 10), draws(b, 10));
}

TEST(Generator, EachThreadHasItsOwn) {
    Generator* mine = &threadGenerator();
    Generator* theirs = nullptr;
    // The join orders the write to theirs before its use. That generator is gone by then, so only
    // its address is compared.
    std::thread([&] { theirs = &threadGenerator(); }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(mine, &threadGenerator());
}

TEST(Entropy, FillsWithUnpredictableBytes) {
    std::vector<std::uint8_t> a(4096), b(4096);
    fillRandom(a.data(), a.size());
    fillRandom(b.data(), b.size());
    EXPECT_NE(a, b);
    std::set<std::uint8_t> values(a.begin(), a.end());
    EXPECT_GT(values.size(), 200u) << "4096 random bytes take nearly every value";
    fillRandom(nullptr, 0);  // nothing asked, nothing done
}

TEST(Entropy, Words31StayInTheirRange) {
    std::set<std::uint32_t> seen;
    std::uint32_t ored = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t w = randomWord31();
        ASSERT_LE(w, 2147483647u);
        ored |= w;
        seen.insert(w);
    }
    // A given bit stays clear in all 1000 words with probability 2^-1000, so a missing one means
    // it is masked off.
    EXPECT_EQ(ored, 0x7FFFFFFFu) << "every one of the 31 bits is used";
    EXPECT_GT(seen.size(), 990u);
}

}  // namespace
}  // namespace platform::random
