/*
 * Implements a Blowfish variant on 64-bit blocks, keyed by text. Setting a key converts the text
 * to ANSI bytes and runs the schedule, which restores the starting tables, mixes the key into p_
 * and overwrites p_ and s_ with chained encryptions. Decryption only reads the tables, so several
 * blocks can go through the rounds side by side.
 */
#include "cipher/block64/clsBlowfish.h"

#include "cipher/block64/clsBlowfish_tables.h"
#include "cipher/framework/ByteOrder.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

using Boxes = BlowfishBlockCipher::Boxes;
constexpr std::size_t kStride = BlowfishBlockCipher::kBoxStride;

// The initial S-boxes: entry k of box s is word 4k + s of the standard run of 1024 words.
const Boxes& initialSBoxes() {
    static const Boxes boxes = [] {
        Boxes s{};
        for (std::size_t box = 0; box < 4; ++box) {
            for (std::size_t k = 0; k < 256; ++k)
                s[box * kStride + k] = blowfish::kPiS[4 * k + box];
            // Entry 256 repeats entry 0, so an index one past 255 wraps around; code that changes
            // entry 0 must change both.
            s[box * kStride + 256] = s[box * kStride];
        }
        return s;
    }();
    return boxes;
}

}  // namespace

void BlowfishBlockCipher::resetTables() {
    p_ = blowfish::kPiP;
    s_ = initialSBoxes();
}

// The defining form, by truncating divisions; f() sends the words its short form misses here.
[[gnu::noinline]] std::uint32_t BlowfishBlockCipher::exactF(std::uint32_t x) const {
    // Division rounds toward zero where a shift rounds down: 0xFFFFFF00 is -256, so q1 = -1 and q2
    // = q3 = 0, making a and b 0 where shifts would give 255.
    const std::int32_t q1 = bytes::asSigned(x) / 256;
    const std::int32_t q2 = q1 / 256;
    const std::int32_t q3 = q2 / 256;
    const auto a = static_cast<std::uint8_t>(q3);
    const auto b = static_cast<std::uint8_t>(q2);
    const auto c = static_cast<std::uint8_t>(q1);
    const auto d = static_cast<std::uint8_t>(x);
    return ((s_[a] + s_[kStride + b]) ^ s_[2 * kStride + c]) + s_[3 * kStride + d];
}

template <std::size_t N>
void BlowfishBlockCipher::decryptInterleaved(Block* b) const {
    std::uint32_t l[N], r[N];
    for (std::size_t j = 0; j < N; ++j) {
        l[j] = b[j][1] ^ p_[16];
        r[j] = b[j][0] ^ p_[17];
    }
    // The lanes unrolled: otherwise GCC loops over them through memory.
    for (int i = kRounds - 2; i >= 0; i -= 2) {
#pragma GCC unroll 16
        for (std::size_t j = 0; j < N; ++j) l[j] ^= f<Lanes::Several>(r[j]);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < N; ++j) r[j] ^= p_[i + 1] ^ f<Lanes::Several>(l[j]);
#pragma GCC unroll 16
        // This must follow r's step, which needs l without p_[i]. At i = 0 it is the final
        // whitening.
        for (std::size_t j = 0; j < N; ++j) l[j] ^= p_[i];
    }
    for (std::size_t j = 0; j < N; ++j) b[j] = {l[j], r[j]};
}

void BlowfishBlockCipher::decryptBlocks(Block* blocks, std::size_t count) const {
    envelope::decryptInGroups<8>(*this, blocks, count);
}

// The length must be at least 1, since j wraps only on reaching it. Key bytes 01 02 04 08 give w =
// 0x0103070F, not 0x01020408.
void BlowfishBlockCipher::schedule(const std::uint8_t* key, std::size_t length) {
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
    // One block is carried through both loops, and each encryption uses the entries replaced so
    // far, so their order fixes the result.
    Block block{0, 0};
    for (std::size_t i = 0; i < p_.size(); i += 2) {
        encryptBlock(block);
        p_[i] = block[0];
        p_[i + 1] = block[1];
    }
    for (std::size_t box = 0; box < 4; ++box) {
        std::uint32_t* entries = s_.data() + box * kStride;
        for (std::size_t k = 0; k < 256; k += 2) {
            encryptBlock(block);
            entries[k] = block[0];
            entries[k + 1] = block[1];
            // The following encryptions read the repeated entry too.
            if (k == 0) entries[256] = block[0];
        }
    }
}

clsBlowfish::clsBlowfish() : FramedCipher(kSurface) {}

void clsBlowfish::setKey(const std::u16string& Key) {
    // Setting the text already held skips the costly schedule.
    if (Key == keyText_) return;
    keyText_ = Key;
    if (Key.empty()) throw platform::Error::standard(platform::errc::kSubscriptOutOfRange);
    const auto ansi = platform::text::toAnsi(Key);
    blockCipher().schedule(ansi.data(), ansi.size());
}

template class FramedCipher<_clsBlowfish, BlowfishBlockCipher>;

}  // namespace ravelin
