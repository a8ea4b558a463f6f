#pragma once

#include <cstdint>

// Helpers for round functions whose speed is the latency of one dependent chain (CBC encryption
// cannot overlap blocks). They keep the compiler from re-arranging a computation onto that
// chain; the results are the same with or without them.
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

}  // namespace ravelin::criticalPath
