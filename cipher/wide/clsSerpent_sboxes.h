/*
 * Replaces a nibble table lookup with a fixed run of AND, OR, XOR and NOT steps, so no branch or
 * memory address depends on the data and one pass substitutes 32 nibbles per 32-bit word. A caller
 * packs four words into a Bitslice, picks a circuit by a compile-time index, and apply rewrites
 * the four words in place. Encryption round R takes Sbox<R % 8>; decryption takes InverseSbox<R %
 * 8> from round 31 down to 0, and the key setup needs the forward circuits alone. Nothing is kept
 * between calls.
 */
#pragma once

// The eight S-boxes of Serpent and their inverses as Boolean circuits on bitsliced words: bit j of
// x0, x1, x2, x3 is the input nibble of column j (x0 its least significant bit), and the four
// words come back holding the output nibbles in the same way. The circuits are the short forms
// found by D. A. Osvik ("Speeding up Serpent", 2000); clsSerpent.cpp checks each against the
// published tables at compile time. Internal to clsSerpent.cpp, which includes it once.

namespace ravelin::serpent {
namespace {

// W is a plain 32-bit word in the key setup and the compile-time check, and a vector of sixteen
// such words for data. The circuits use only copying and the bitwise operators, so one source
// serves both.
template <class W>
struct Bitslice {
    // Member order matters: the circuits unpack and refill these by position, as do the brace
    // lists in the key setup. A column holding 1, 1, 0, 0 in x0..x3 is nibble 3.
    W x0, x1, x2, x3;
};

// Sbox<i>::apply is S-box i, InverseSbox<i>::apply its inverse.
template <int I>
struct Sbox;
// Neither primary template has a body, so an index outside 0..7 fails to compile instead of
// selecting a wrong box.
template <int I>
struct InverseSbox;

// Example: input 0 leaves the final words x2 = 1, x1 = 1, x3 = 0, x0 = 0, which is nibble 3, the
// first entry of S0.
template <>
struct Sbox<0> {
    // constexpr is what lets the static_assert in clsSerpent.cpp run the circuit during
    // compilation.
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        // The binding copies b, so the steps work on locals and b keeps its input until the
        // closing assignment.
        auto [x0, x1, x2, x3] = b;
        // x4 is the one scratch word; it saves x3, which the next step overwrites but later steps
        // still need.
        W x4 = x3;
        x3 |= x0;
        x0 ^= x4;
        x4 ^= x2;
        x4 = ~x4;
        x3 ^= x1;
        x1 &= x0;
        x1 ^= x4;
        x2 ^= x0;
        x0 ^= x3;
        x4 |= x0;
        x0 ^= x2;
        x2 &= x1;
        x3 ^= x2;
        x1 = ~x1;
        x2 ^= x4;
        x1 ^= x2;
        // The results end up in whichever locals the steps left them in; this list puts them back
        // in bit order without extra moves. Reordering it permutes the output bits.
        b = {x2, x1, x3, x0};
    }
};

template <>
struct Sbox<1> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        W x4 = x1;
        x1 ^= x0;
        x0 ^= x3;
        x3 = ~x3;
        x4 &= x1;
        x0 |= x1;
        x3 ^= x2;
        x0 ^= x3;
        x1 ^= x3;
        x3 ^= x4;
        x1 |= x4;
        x4 ^= x2;
        x2 &= x0;
        x2 ^= x1;
        x1 |= x0;
        x0 = ~x0;
        x0 ^= x2;
        x4 ^= x1;
        b = {x4, x2, x3, x0};
    }
};

template <>
struct Sbox<2> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        x3 = ~x3;
        x1 ^= x0;
        // x0 is still the untouched input here, and the AND below would lose it.
        W x4 = x0;
        x0 &= x2;
        x0 ^= x3;
        x3 |= x4;
        x2 ^= x1;
        x3 ^= x1;
        x1 &= x0;
        x0 ^= x2;
        x2 &= x3;
        x3 |= x1;
        x0 = ~x0;
        x3 ^= x0;
        x4 ^= x0;
        x0 ^= x2;
        x1 |= x2;
        b = {x4, x1, x0, x3};
    }
};

// The key setup starts with this box, (35 - 0) % 8 = 3, and comes back to it for round keys 8, 16,
// 24 and 32. It has no NOT step, so an all-zero column stays zero, matching S3[0] = 0.
template <>
struct Sbox<3> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        W x4 = x1;
        x1 ^= x3;
        x3 |= x0;
        x4 &= x0;
        x0 ^= x2;
        x2 ^= x1;
        x1 &= x3;
        x2 ^= x3;
        x0 |= x4;
        x4 ^= x3;
        x1 ^= x0;
        x0 &= x3;
        x3 &= x4;
        x3 ^= x2;
        x4 |= x1;
        x2 &= x1;
        x4 ^= x3;
        x0 ^= x3;
        x3 ^= x2;
        b = {x3, x4, x1, x0};
    }
};

template <>
struct Sbox<4> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        W x4 = x3;
        x3 &= x0;
        x0 ^= x4;
        x3 ^= x2;
        x2 |= x4;
        x0 ^= x1;
        x4 ^= x3;
        x2 |= x0;
        x2 ^= x1;
        x1 &= x0;
        x1 ^= x4;
        x4 &= x2;
        x2 ^= x3;
        x4 ^= x0;
        x3 |= x1;
        // x1 is already final apart from this NOT, which therefore flips output bit 0 alone: input
        // 0 gives 1. Moved above the OR into x3, it would change bit 2 as well.
        x1 = ~x1;
        x3 ^= x0;
        b = {x1, x2, x3, x4};
    }
};

template <>
struct Sbox<5> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        W x4 = x1;
        x1 |= x0;
        x2 ^= x1;
        x3 = ~x3;
        x4 ^= x0;
        x0 ^= x2;
        x1 &= x4;
        x4 |= x3;
        x4 ^= x0;
        x0 &= x3;
        x1 ^= x3;
        x3 ^= x2;
        x0 ^= x1;
        x2 &= x4;
        x1 ^= x2;
        x2 &= x0;
        x3 ^= x2;
        b = {x4, x0, x1, x3};
    }
};

template <>
struct Sbox<6> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        W x4 = x1;
        x3 ^= x0;
        x1 ^= x2;
        x2 ^= x0;
        x0 &= x3;
        x1 |= x3;
        x4 = ~x4;
        x0 ^= x1;
        x1 ^= x2;
        x3 ^= x4;
        x4 ^= x0;
        x2 &= x0;
        x4 ^= x1;
        x2 ^= x3;
        x3 &= x1;
        x3 ^= x0;
        x1 ^= x2;
        b = {x2, x4, x1, x3};
    }
};

template <>
struct Sbox<7> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        x1 = ~x1;
        // The copy is taken after the NOT, so the scratch word starts as the complement of input
        // bit 1.
        W x4 = x1;
        x0 = ~x0;
        x1 &= x2;
        x1 ^= x3;
        x3 |= x4;
        x4 ^= x2;
        x2 ^= x3;
        x3 ^= x0;
        x0 |= x1;
        x2 &= x0;
        x0 ^= x4;
        x4 ^= x3;
        x3 &= x0;
        x4 ^= x1;
        x2 ^= x4;
        x3 ^= x1;
        x4 |= x0;
        x4 ^= x1;
        b = {x4, x2, x3, x0};
    }
};

// The inverses are circuits of their own, not the forward steps run backwards: an AND or OR
// discards information and cannot be undone. Here input 3 comes back as 0.
template <>
struct InverseSbox<0> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        W x4 = x3;
        x1 ^= x0;
        x3 |= x1;
        x4 ^= x1;
        x0 = ~x0;
        x2 ^= x3;
        x3 ^= x0;
        x0 &= x1;
        x0 ^= x2;
        x2 &= x3;
        x3 ^= x4;
        x2 ^= x3;
        x1 ^= x3;
        x3 &= x0;
        x1 ^= x0;
        x0 ^= x2;
        x4 ^= x3;
        b = {x2, x4, x1, x0};
    }
};

template <>
struct InverseSbox<1> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        x1 ^= x3;
        W x4 = x0;
        x0 ^= x2;
        x2 = ~x2;
        x4 |= x1;
        x4 ^= x3;
        x3 &= x1;
        x1 ^= x2;
        x2 &= x4;
        x4 ^= x1;
        x1 |= x3;
        x3 ^= x0;
        x2 ^= x0;
        x0 |= x4;
        x2 ^= x4;
        x1 ^= x0;
        x4 ^= x1;
        b = {x4, x1, x2, x3};
    }
};

template <>
struct InverseSbox<2> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        x2 ^= x1;
        W x4 = x3;
        x3 = ~x3;
        x3 |= x2;
        x2 ^= x4;
        x4 ^= x0;
        x3 ^= x1;
        x1 |= x2;
        x2 ^= x0;
        x1 ^= x4;
        x4 |= x3;
        x2 ^= x3;
        x4 ^= x2;
        x2 &= x1;
        x2 ^= x3;
        x3 ^= x4;
        // x0 is never written in this circuit, so this still mixes in the original input bit 0. It
        // is scratch by the end and is left out of the output list.
        x4 ^= x0;
        b = {x1, x4, x3, x2};
    }
};

// Like its forward partner it has no NOT step, so zero maps to zero in both directions.
template <>
struct InverseSbox<3> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        x2 ^= x1;
        W x4 = x1;
        x1 &= x2;
        x1 ^= x0;
        x0 |= x4;
        x4 ^= x3;
        x0 ^= x3;
        x3 |= x1;
        x1 ^= x2;
        x1 ^= x3;
        x0 ^= x2;
        x2 ^= x3;
        x3 &= x1;
        x1 ^= x0;
        x0 &= x2;
        x4 ^= x3;
        x3 ^= x0;
        x0 ^= x1;
        b = {x2, x0, x4, x3};
    }
};

template <>
struct InverseSbox<4> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        x2 ^= x3;
        // Saves x0 before the AND overwrites it; the complement of this copy feeds the later
        // steps.
        W x4 = x0;
        x0 &= x1;
        x0 ^= x2;
        x2 |= x3;
        x4 = ~x4;
        x1 ^= x0;
        x0 ^= x2;
        x2 &= x4;
        x2 ^= x0;
        x0 |= x4;
        x0 ^= x3;
        x3 &= x2;
        x4 ^= x3;
        x3 ^= x1;
        x1 &= x0;
        x4 ^= x1;
        x0 ^= x3;
        b = {x0, x2, x4, x3};
    }
};

template <>
struct InverseSbox<5> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        W x4 = x1;
        x1 |= x2;
        x2 ^= x4;
        x1 ^= x3;
        x3 &= x4;
        x2 ^= x3;
        x3 |= x0;
        x0 = ~x0;
        x3 ^= x2;
        x2 |= x0;
        x4 ^= x1;
        x2 ^= x4;
        x4 &= x0;
        x0 ^= x1;
        x1 ^= x3;
        x0 &= x2;
        x2 ^= x3;
        x0 ^= x2;
        x2 ^= x4;
        x4 ^= x3;
        b = {x1, x4, x0, x2};
    }
};

template <>
struct InverseSbox<6> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        x0 ^= x2;
        // The scratch word takes x0 ^ x2 here, not a plain input bit, so this copy must stay below
        // the XOR.
        W x4 = x0;
        x0 &= x3;
        x2 ^= x3;
        x0 ^= x2;
        x3 ^= x1;
        x2 |= x4;
        x2 ^= x3;
        x3 &= x0;
        x0 = ~x0;
        x3 ^= x1;
        x1 &= x2;
        x4 ^= x0;
        x3 ^= x4;
        x4 ^= x2;
        x0 ^= x1;
        x2 ^= x0;
        b = {x2, x4, x3, x0};
    }
};

// Decryption begins with this box: round 31 removes round key 32, applies this inverse, then
// removes round key 31. Input 1 comes back as 0.
template <>
struct InverseSbox<7> {
    template <class W>
    [[gnu::always_inline]] static constexpr void apply(Bitslice<W>& b) {
        auto [x0, x1, x2, x3] = b;
        W x4 = x3;
        x3 &= x0;
        x0 ^= x2;
        x2 |= x4;
        x4 ^= x1;
        x0 = ~x0;
        x1 |= x3;
        x4 ^= x0;
        x0 &= x2;
        x0 ^= x1;
        x1 &= x2;
        x3 ^= x2;
        x4 ^= x3;
        x2 &= x3;
        x3 |= x0;
        x1 ^= x4;
        x3 ^= x4;
        x4 &= x0;
        x4 ^= x2;
        b = {x1, x3, x0, x4};
    }
};

}  // namespace
}  // namespace ravelin::serpent
