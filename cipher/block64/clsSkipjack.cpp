#include "cipher/block64/clsSkipjack.h"

#include <bit>
#include <cstring>

#include "cipher/block64/clsSkipjack_tables.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

using skipjack::kF;
using Word = std::uint32_t;  // a 16-bit word, held wider to spare the conversions

// G of one step is a four-round Feistel permutation of the word's two bytes under the step's
// four key bytes. Encryption keeps the lookups of its rounds apart: the index of each lookup is
// formed from the byte just looked up and a value known before it, so that a lookup waits for
// one XOR after the previous one, not two. G's result is (f5 ^ g3, f6 ^ g4).
struct GRounds {
    Word f5, g3, f6, g4;
};

inline GRounds gRounds(Word high, Word low, Word firstIndex, const std::uint8_t* cv) {
    const Word f3 = kF[firstIndex];  // firstIndex = low ^ cv[0]
    const Word g3 = f3 ^ high;
    const Word f4 = kF[f3 ^ (high ^ cv[1])];
    const Word g4 = f4 ^ low;
    const Word f5 = kF[f4 ^ (low ^ cv[2])];
    const Word f6 = kF[f5 ^ (g3 ^ cv[3])];
    return {f5, g3, f6, g4};
}

inline Word gInverse(Word w, const std::uint8_t* cv) {
    Word high = w >> 8, low = w & 0xFF;
    low ^= kF[high ^ cv[3]];
    high ^= kF[low ^ cv[2]];
    low ^= kF[high ^ cv[1]];
    high ^= kF[low ^ cv[0]];
    return high << 8 | low;
}

// Steps 1-8 and 17-24 follow rule A, 9-16 and 25-32 rule B.
constexpr bool isRuleA(unsigned step) {
    return ((step - 1) / 8) % 2 == 0;
}

}  // namespace

namespace {

// The block as bytes: h1, l1 the high and low byte of w1 and so on, and the index of the next
// step's first lookup (l1 XOR that step's first key byte).
struct EncryptState {
    Word h1, l1, h2, l2, h3, l3, h4, l4;
    Word firstIndex;
};

// Rule A at step `step` under its key bytes cv; next is the following step's first key byte.
// w1 = G(w1) ^ w4 ^ counter, w2 = G(w1), w3 = w2, w4 = w3. The new w1 is the next G's input: its
// low byte is formed with f6, the last lookup, taken last.
inline void ruleA(EncryptState& s, Word step, const std::uint8_t* cv, Word next) {
    const GRounds g = gRounds(s.h1, s.l1, s.firstIndex, cv);
    const Word lowMask = g.g4 ^ s.l4 ^ step;
    s.h1 = g.f5 ^ (g.g3 ^ s.h4);
    s.l1 = g.f6 ^ lowMask;
    s.h4 = s.h3, s.l4 = s.l3;
    s.h3 = s.h2, s.l3 = s.l2;
    s.h2 = g.f5 ^ g.g3, s.l2 = g.f6 ^ g.g4;
    s.firstIndex = g.f6 ^ (lowMask ^ next);
}

// Rule B: w1 = w4, w2 = G(w1), w3 = w1 ^ w2 ^ counter, w4 = w3.
inline void ruleB(EncryptState& s, Word step, const std::uint8_t* cv, Word next) {
    const GRounds g = gRounds(s.h1, s.l1, s.firstIndex, cv);
    const Word h1 = s.h1, l1 = s.l1;
    s.h1 = s.h4, s.l1 = s.l4;
    s.firstIndex = s.l4 ^ next;
    s.h4 = s.h3, s.l4 = s.l3;
    s.h3 = h1 ^ s.h2, s.l3 = l1 ^ s.l2 ^ step;
    s.h2 = g.f5 ^ g.g3, s.l2 = g.f6 ^ g.g4;
}

// The block written with one store where the words lie in memory order: the caller reads it
// back as a whole, which word-by-word stores would keep from being forwarded.
inline void storeBlock(SkipjackBlockCipher::Block& b, Word w1, Word w2, Word w3, Word w4) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t packed = std::uint64_t(w1) | std::uint64_t(w2) << 16 |
                                     std::uint64_t(w3) << 32 | std::uint64_t(w4) << 48;
        static_assert(sizeof b == sizeof packed);
        std::memcpy(b.data(), &packed, sizeof packed);
    } else {
        b = {std::uint16_t(w1), std::uint16_t(w2), std::uint16_t(w3), std::uint16_t(w4)};
    }
}

}  // namespace

// Steps 1-8 and 17-24 follow rule A, 9-16 and 25-32 rule B.
void SkipjackBlockCipher::encryptBlock(Block& b) const {
    EncryptState s{Word(b[0] >> 8),   Word(b[0] & 0xFF), Word(b[1] >> 8),
                   Word(b[1] & 0xFF), Word(b[2] >> 8),   Word(b[2] & 0xFF),
                   Word(b[3] >> 8),   Word(b[3] & 0xFF), 0};
    s.firstIndex = s.l1 ^ cv_[0];
    // The key byte after the last step's is never used; the schedule's first stands in.
    auto next = [&](unsigned step) { return cv_[(4 * step) % kScheduleSize]; };
    for (unsigned half = 0; half < 2; ++half) {
        const unsigned first = 16 * half + 1;
        for (unsigned step = first; step < first + 8; ++step) {
            ruleA(s, step, &cv_[4 * (step - 1)], next(step));
        }
        for (unsigned step = first + 8; step < first + 16; ++step) {
            ruleB(s, step, &cv_[4 * (step - 1)], next(step));
        }
    }
    storeBlock(b, s.h1 << 8 | s.l1, s.h2 << 8 | s.l2, s.h3 << 8 | s.l3, s.h4 << 8 | s.l4);
}

// The steps undone from 32 down to 1; N blocks go through each step together so that their
// lookups overlap.
template <std::size_t N>
void SkipjackBlockCipher::decryptInterleaved(Block* b) const {
    Word w1[N], w2[N], w3[N], w4[N];
    for (std::size_t j = 0; j < N; ++j) {
        w1[j] = b[j][0];
        w2[j] = b[j][1];
        w3[j] = b[j][2];
        w4[j] = b[j][3];
    }
#pragma GCC unroll 32
    for (unsigned step = 32; step >= 1; --step) {
        const std::uint8_t* cv = &cv_[4 * (step - 1)];
        for (std::size_t j = 0; j < N; ++j) {
            const Word before = gInverse(w2[j], cv);
            if (isRuleA(step)) {
                const Word next4 = w1[j] ^ w2[j] ^ step;
                w1[j] = before;
                w2[j] = w3[j];
                w3[j] = w4[j];
                w4[j] = next4;
            } else {
                const Word next2 = before ^ w3[j] ^ step;
                w3[j] = w4[j];
                w4[j] = w1[j];
                w1[j] = before;
                w2[j] = next2;
            }
        }
    }
    for (std::size_t j = 0; j < N; ++j) storeBlock(b[j], w1[j], w2[j], w3[j], w4[j]);
}

void SkipjackBlockCipher::decryptBlocks(Block* blocks, std::size_t count) const {
    envelope::decryptInGroups<4>(*this, blocks, count);
}

clsSkipjack::clsSkipjack() : FramedCipher(kSurface) {}

void clsSkipjack::setKey(const std::u16string& Key) {
    if (Key == keyText_) return;
    if (Key.empty()) {
        throw platform::Error(
            platform::kObjectErrorBase,
            u"Invalid key given to SkipJack encryption or decryption (Zero Length)", errorSource());
    }
    const auto ansi = platform::text::toAnsi(Key);
    SkipjackBlockCipher::Schedule schedule;
    for (std::size_t i = 0; i < schedule.size(); ++i) schedule[i] = ansi[i % ansi.size()];
    blockCipher().setSchedule(schedule);
    keyText_ = Key;
}

}  // namespace ravelin
