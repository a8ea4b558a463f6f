#include "cipher/block64/clsSkipjack.h"

#include "cipher/block64/clsSkipjack_tables.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

using skipjack::kF;
using Word = std::uint32_t;  // a 16-bit word, held wider to spare the conversions

// G of one step: a four-round Feistel permutation of the word's two bytes under the step's four
// key bytes.
inline Word g(Word w, const std::uint8_t* cv) {
    Word high = w >> 8, low = w & 0xFF;
    high ^= kF[low ^ cv[0]];
    low ^= kF[high ^ cv[1]];
    high ^= kF[low ^ cv[2]];
    low ^= kF[high ^ cv[3]];
    return high << 8 | low;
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

void SkipjackBlockCipher::encryptBlock(Block& b) const {
    Word w1 = b[0], w2 = b[1], w3 = b[2], w4 = b[3];
#pragma GCC unroll 32
    for (unsigned step = 1; step <= 32; ++step) {
        const Word gw = g(w1, &cv_[4 * (step - 1)]);
        if (isRuleA(step)) {
            const Word next1 = gw ^ w4 ^ step;
            w4 = w3;
            w3 = w2;
            w2 = gw;
            w1 = next1;
        } else {
            const Word next3 = w1 ^ w2 ^ step;
            w1 = w4;
            w4 = w3;
            w3 = next3;
            w2 = gw;
        }
    }
    b = {std::uint16_t(w1), std::uint16_t(w2), std::uint16_t(w3), std::uint16_t(w4)};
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
    for (std::size_t j = 0; j < N; ++j) {
        b[j] = {std::uint16_t(w1[j]), std::uint16_t(w2[j]), std::uint16_t(w3[j]),
                std::uint16_t(w4[j])};
    }
}

void SkipjackBlockCipher::decryptBlocks(Block* blocks, std::size_t count) const {
    for (; count >= 4; count -= 4, blocks += 4) decryptInterleaved<4>(blocks);
    for (; count > 0; --count, ++blocks) decryptInterleaved<1>(blocks);
}

clsSkipjack::clsSkipjack() : FramedCipher(u"Skipjack") {}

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

std::u16string clsSkipjack::decryptByteText(ByteArray& byteArray, const std::u16string& Key) {
    DecryptByte(byteArray, Key);
    return {};
}

const platform::ClassInfo& clsSkipjack::classInfo() const {
    static const platform::ClassInfo info = patternClass<clsSkipjack>("clsSkipjack").build();
    return info;
}

}  // namespace ravelin
