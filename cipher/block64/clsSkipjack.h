#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/framework/FramedCipher.h"
#include "ravelin/Interfaces.h"

namespace ravelin {

// Skipjack as published: four 16-bit words, 32 steps of rules A and B, the keyed permutation G.
// Only the key schedule is the class's own: 128 bytes, four for each step, which a standard
// 10-byte key fills by repeating itself.
class SkipjackBlockCipher {
public:
    using Layout = envelope::Layout<std::uint16_t, 4, envelope::Order::BigEndian>;
    using Block = Layout::Block;
    static constexpr std::size_t kScheduleSize = 128;
    using Schedule = std::array<std::uint8_t, kScheduleSize>;

    void setSchedule(const Schedule& schedule) { cv_ = schedule; }

    void encryptBlock(Block& b) const;
    void decryptBlock(Block& b) const { decryptBlocks(&b, 1); }
    void decryptBlocks(Block* blocks, std::size_t count) const;
    // N blocks side by side (N = 1 or the group width of decryptBlocks); instantiated in the
    // cipher's own source only.
    template <std::size_t N>
    void decryptInterleaved(Block* b) const;

private:
    // Step t (1..32) uses bytes 4(t-1) .. 4(t-1)+3; all zero is the all-zero 80-bit key.
    Schedule cv_{};
};

class clsSkipjack final : public FramedCipher<_clsSkipjack, SkipjackBlockCipher> {
public:
    static constexpr PatternSurface kSurface{
        .className = "clsSkipjack", .cipherName = u"Skipjack", .decryptByteReturnsText = true};

    clsSkipjack();
    // Fills the schedule with the text's bytes repeated; nothing is done when the text is the one
    // already set; an empty text is refused with the key unchanged.
    void setKey(const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override { return classInfoOf<clsSkipjack>(); }

private:
    std::u16string keyText_;
};

}  // namespace ravelin
