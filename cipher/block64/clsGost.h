#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/core/FramedCipher.h"
#include "ravelin/Interfaces.h"

namespace ravelin {

// A 32-round Feistel cipher of the GOST 28147-89 structure with four departures that every
// ciphertext shows: the S-box set (clsGost_tables.cpp), the bytes of the round sum separated by
// truncating signed divisions, the S-box pairs applied to those bytes in reverse order, and no
// exchange of the halves at the end.
class GostBlockCipher {
public:
    using Layout = envelope::Layout<std::uint32_t, 2, envelope::Order::BigEndian>;
    using Block = Layout::Block;
    using Key = std::array<std::uint32_t, 8>;

    void setKey(const Key& k) { k_ = k; }

    void encryptBlock(Block& b) const;
    void decryptBlock(Block& b) const { decryptBlocks(&b, 1); }
    void decryptBlocks(Block* blocks, std::size_t count) const;

private:
    template <std::size_t N>
    void decryptInterleaved(Block* b) const;

    Key k_{};
};

class clsGost final : public FramedCipher<_clsGost, GostBlockCipher> {
public:
    clsGost();
    // Key bytes taken cyclically to 32; nothing is done when the text is the one already set;
    // error 11 for an empty text, with the key unchanged.
    void setKey(const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override;

    // The byte operations as published: they also return a text, always empty.
    std::u16string encryptByteText(ByteArray& byteArray, const std::u16string& Key);
    std::u16string decryptByteText(ByteArray& byteArray, const std::u16string& Key);

private:
    std::u16string keyText_;
};

}  // namespace ravelin
