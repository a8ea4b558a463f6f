#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "cipher/framework/FramedCipher.h"
#include "ravelin/Twofish.h"

namespace ravelin {

// Twofish as published for 128-, 192- and 256-bit keys, plus a 64-bit form that keeps only the
// last key stage of h. The g function is expanded into four key-dependent tables at keying.
class TwofishBlockCipher {
public:
    using Layout = envelope::Layout<std::uint32_t, 4, envelope::Order::LittleEndian>;
    using Block = Layout::Block;

    // length is 8, 16, 24 or 32 bytes.
    void schedule(const std::uint8_t* key, std::size_t length);

    // Both fail with error 9 until a key has been scheduled: the subkeys do not exist yet.
    void encryptBlock(Block& b) const;
    void decryptBlock(Block& b) const { decryptBlocks(&b, 1); }
    void decryptBlocks(Block* blocks, std::size_t count) const;
    // N blocks side by side (N = 1 or the group width of decryptBlocks); instantiated in the
    // cipher's own source only.
    template <std::size_t N>
    void decryptInterleaved(Block* b) const;

private:
    std::uint32_t g0(std::uint32_t x) const;
    std::uint32_t g1(std::uint32_t x) const;
    void requireKey() const;

    std::array<std::uint32_t, 40> k_{};
    std::array<std::array<std::uint32_t, 256>, 4> s_{};
    bool keyed_ = false;
};

// The bytes a key text keys Twofish with: the text's code-page bytes, zero-filled up to
// MinKeyLength bits, then cut down to the longest of 32, 24, 16 or 8 bytes that the bit count
// reaches. A text below 64 bits is zero-filled to 8 bytes.
struct TwofishKey {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t length = 0;
};
TwofishKey twofishKey(const std::u16string& text, std::int32_t minKeyLength);

// The enumeration of clsTwofish.Key's MinKeyLength as the type information publishes it.
inline constexpr std::pair<std::string_view, std::int32_t> kTwofishKeyLengthValues[] = {
    {"TWOFISH_256", TWOFISH_256},
    {"TWOFISH_196", TWOFISH_196},
    {"TWOFISH_128", TWOFISH_128},
    {"TWOFISH_64", TWOFISH_64},
};
inline constexpr EnumDescription kTwofishKeyLengths{"TWOFISHKEYLENGTH", kTwofishKeyLengthValues};

class clsTwofish final : public FramedCipher<_clsTwofish, TwofishBlockCipher> {
public:
    static constexpr PatternSurface kSurface{
        .className = "clsTwofish", .cipherName = u"Twofish", .keyLengths = kTwofishKeyLengths};

    clsTwofish();
    // Every assignment runs the schedule, also for the text already set.
    void setKey(const std::u16string& Key) override { setKeyWithMinimum(0, Key); }
    void setKeyWithMinimum(std::int32_t MinKeyLength, const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override { return classInfoOf<clsTwofish>(); }
};

}  // namespace ravelin
