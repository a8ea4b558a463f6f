/*
 * Implements the block transform, its key schedule and the class that feeds it key text. setKey
 * turns a new text into ANSI bytes and hands them to schedule, which rebuilds the P-array and
 * S-boxes by running encryptBlock over its own tables. Both directions then only read those
 * tables, so a schedule must not run while blocks are being worked on.
 */
#include "cipher/core/clsBlowfish.h"

#include "cipher/core/ByteOrder.h"
#include "cipher/core/clsBlowfish_tables.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

using SBoxes = std::array<std::array<std::uint32_t, 256>, 4>;

// The initial S-boxes: entry k of box s is word 4k + s of the standard run of 1024 words.
const SBoxes& initialSBoxes() {
    // Built once, on first use; each cipher object then copies it, because schedule overwrites its
    // own boxes.
    static const SBoxes boxes = [] {
        SBoxes s{};
        for (std::size_t k = 0; k < 256; ++k) {
            for (std::size_t box = 0; box < 4; ++box) s[box][k] = blowfish::kPiS[4 * k + box];
        }
        return s;
    }();
    return boxes;
}

// Must stay even, since both loops take two rounds a pass.
constexpr int kRounds = 16;

}  // namespace

void BlowfishBlockCipher::resetTables() {
    p_ = blowfish::kPiP;
    s_ = initialSBoxes();
}

inline std::uint32_t BlowfishBlockCipher::f(std::uint32_t x) const {
    // Bytes taken from successive truncating divisions of the signed word: for a negative word
    // the upper three differ from its plain bytes.
    const std::int32_t q1 = bytes::asSigned(x) / 256;
    // For x = 0xFFFFFFFF, that is -1, q1 is already 0, so a, b and c are 0 and only d is 0xFF.
    const std::int32_t q2 = q1 / 256;
    const std::int32_t q3 = q2 / 256;
    const auto a = static_cast<std::uint8_t>(q3);
    const auto b = static_cast<std::uint8_t>(q2);
    const auto c = static_cast<std::uint8_t>(q1);
    const auto d = static_cast<std::uint8_t>(x);
    return ((s_[0][a] + s_[1][b]) ^ s_[2][c]) + s_[3][d];
}

void BlowfishBlockCipher::encryptBlock(Block& block) const {
    std::uint32_t l = block[0], r = block[1];
    for (int i = 0; i < kRounds; i += 2) {
        l ^= p_[i];
        r ^= f(l);
        r ^= p_[i + 1];
        l ^= f(r);
    }
    // The halves are stored swapped, and decryption loads them back crosswise.
    block = {r ^ p_[17], l ^ p_[16]};
}

template <std::size_t N>
void BlowfishBlockCipher::decryptInterleaved(Block* b) const {
    std::uint32_t l[N], r[N];
    for (std::size_t j = 0; j < N; ++j) {
        l[j] = b[j][1] ^ p_[16];
        r[j] = b[j][0] ^ p_[17];
    }
    // Undoes the round pairs from last to first, each step in the reverse order of encryptBlock.
    // Every step runs over all N blocks before the next one starts, which works because the blocks
    // don't depend on each other.
    for (int i = kRounds - 2; i >= 0; i -= 2) {
        for (std::size_t j = 0; j < N; ++j) l[j] ^= f(r[j]);
        for (std::size_t j = 0; j < N; ++j) r[j] ^= p_[i + 1] ^ f(l[j]);
        for (std::size_t j = 0; j < N; ++j) l[j] ^= p_[i];
    }
    for (std::size_t j = 0; j < N; ++j) b[j] = {l[j], r[j]};
}

// Six blocks make one group of four and two singles.
void BlowfishBlockCipher::decryptBlocks(Block* blocks, std::size_t count) const {
    for (; count >= 4; count -= 4, blocks += 4) decryptInterleaved<4>(blocks);
    for (; count > 0; --count, ++blocks) decryptInterleaved<1>(blocks);
}

// The length must not be 0: j would never meet it, and the reads would run past the key.
void BlowfishBlockCipher::schedule(const std::uint8_t* key, std::size_t length) {
    // The tables still hold the previous key's values, so they start afresh.
    resetTables();
    std::size_t j = 0;
    for (auto& entry : p_) {
        std::uint32_t w = 0;
        for (int step = 0; step < 4; ++step) {
            // The low byte survives each step: bytes b0, b0|b1, b0|b1|b2, b0|b1|b2|b3.
            w = (w << 8) | (w & 0xFF) | key[j];
            if (++j == length) j = 0;
        }
        entry ^= w;
    }
    Block block{0, 0};
    // Each encryption takes the previous result and already uses the entries replaced so far, so
    // the order of these loops fixes the cipher.
    for (std::size_t i = 0; i < p_.size(); i += 2) {
        encryptBlock(block);
        p_[i] = block[0];
        p_[i + 1] = block[1];
    }
    for (auto& box : s_) {
        for (std::size_t k = 0; k < box.size(); k += 2) {
            encryptBlock(block);
            box[k] = block[0];
            box[k + 1] = block[1];
        }
    }
}

clsBlowfish::clsBlowfish() : FramedCipher(u"Blowfish") {}

void clsBlowfish::setKey(const std::u16string& Key) {
    if (Key == keyText_) return;
    // Stored before the check, so a second empty text returns above without an error, and setting
    // the earlier key again runs its schedule anew.
    keyText_ = Key;
    if (Key.empty()) throw platform::Error::standard(platform::errc::kSubscriptOutOfRange);
    const auto ansi = platform::text::toAnsi(Key);
    blockCipher().schedule(ansi.data(), ansi.size());
}

const platform::ClassInfo& clsBlowfish::classInfo() const {
    static const platform::ClassInfo info = patternClass<clsBlowfish>("clsBlowfish").build();
    return info;
}

}  // namespace ravelin
