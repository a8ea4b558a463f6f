#pragma once

#include <cstdint>

// The machine-specific code of the ciphers, each piece with its portable fallback: mostly helpers
// for round functions whose speed is the latency of one dependent chain (CBC encryption cannot
// overlap blocks), which keep the compiler from re-arranging a computation onto that chain. The
// results are the same with or without them.
//
// One such measure cannot live here, since it is a compiler option and not code: DES, GOST and
// Skipjack combine their table lookups as balanced XOR trees so that the lookups overlap, and
// GCC's tree reassociation would rebuild each tree as one linear chain, so those three sources
// are compiled with -fno-tree-reassoc (cipher/block64/CMakeLists.txt). Marking every partial sum
// with `settled` instead would also pin the trees' shape, but at each of the rounds' many XORs;
// the option says it once per file, and like the helpers here it changes no result.
namespace ravelin::criticalPath {

// The value as computed, not re-associated into a later expression: computing
// `settled(a ^ b) ^ late` keeps a ^ b off the path that `late` is on.
template <class T>
inline T settled(T value) {
#if defined(__GNUC__)
    asm("" : "+r"(value));
#endif
    return value;
}

// Both values as computed: the compiler may no longer see through them, so a select between
// them stays a conditional move instead of becoming a branch.
template <class T, class U>
inline void settle(T& a, U& b) {
#if defined(__GNUC__)
    asm("" : "+r"(a), "+r"(b));
#endif
}

// One of two pointers by the sign of x. Either sign is as likely, so this must be a conditional
// move; compilers tend to make it a branch, mispredicted half the time.
inline const std::uint32_t* pickBySign(std::uint32_t x, const std::uint32_t* negative,
                                       const std::uint32_t* nonNegative) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm("test %k[x], %k[x]\n\tcmovs %[negative], %[chosen]"
        : [chosen] "+r"(nonNegative)
        : [x] "r"(x), [negative] "r"(negative)
        : "cc");
    return nonNegative;
#else
    return (x >> 31) != 0 ? negative : nonNegative;
#endif
}

// a + b + the carry out of x + Y, all 32-bit words; on x86-64 the carry is added straight from
// the flags (one asm statement, so that nothing that clobbers the carry lands between the two),
// which keeps the correction off the path that a and b are on.
template <std::uint32_t Y>
inline std::uint32_t addWithCarryOf(std::uint32_t a, std::uint32_t b, std::uint32_t x) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm("add %[y], %[x]\n\tadc %[b], %[a]"
        : [a] "+r"(a), [x] "+r"(x)
        : [y] "i"(Y), [b] "r"(b)
        : "cc");
    return a;
#else
    return a + b + (x + Y < x ? 1u : 0u);
#endif
}

// x + k, and of each pair the first pointer when the sum is negative as a signed word, the second
// otherwise. On x86-64 the picks are conditional moves on the flags of the addition itself, a
// cycle sooner than a test of the sum; elsewhere they are selects kept from becoming branches
// (the sign is as good as random).
template <class P, class Q>
struct SumAndPicks {
    std::uint32_t sum;
    P first;
    Q second;
};
template <class P, class Q>
inline SumAndPicks<P, Q> addAndPickBySign(std::uint32_t x, std::uint32_t k, P negativeFirst,
                                          P nonNegativeFirst, Q negativeSecond,
                                          Q nonNegativeSecond) {
#if defined(__GNUC__) && defined(__x86_64__)
    SumAndPicks<P, Q> r{x, nonNegativeFirst, nonNegativeSecond};
    asm("addl %[k], %[s]\n\t"
        "cmovsq %[negativeFirst], %[first]\n\t"
        "cmovsq %[negativeSecond], %[second]"
        : [s] "+&r"(r.sum), [first] "+&r"(r.first), [second] "+&r"(r.second)
        : [k] "r"(k), [negativeFirst] "r"(negativeFirst), [negativeSecond] "r"(negativeSecond)
        : "cc");
    return r;
#else
    const std::uint32_t s = x + k;
    const bool negative = (s >> 31) != 0;
    return {s, negative ? settled(negativeFirst) : settled(nonNegativeFirst),
            negative ? settled(negativeSecond) : settled(nonNegativeSecond)};
#endif
}

}  // namespace ravelin::criticalPath

// Marks a function to be compiled twice on x86-64, for AVX2 and for any processor of the
// architecture, the one to run chosen when the program loads: for loops that the compiler turns
// into wide vector code.
#if defined(__x86_64__)
#define RAVELIN_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define RAVELIN_VECTOR_CLONES
#endif
