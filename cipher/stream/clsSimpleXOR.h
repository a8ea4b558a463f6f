#pragma once

#include <cstddef>
#include <string>

#include "cipher/framework/PatternCipherBase.h"
#include "ravelin/Interfaces.h"

namespace ravelin {

// Each byte XORed with the key bytes repeated from the start of the buffer; decryption is the
// same operation. The string operations hand an empty text straight back.
class clsSimpleXOR final : public PatternCipherBase<_clsSimpleXOR> {
public:
    static constexpr PatternSurface kSurface{.className = "clsSimpleXOR",
                                             .cipherName = u"SimpleXOR"};

    clsSimpleXOR();
    void EncryptByte(ByteArray& byteArray, const std::u16string& Key = {}) override;
    void DecryptByte(ByteArray& byteArray, const std::u16string& Key = {}) override {
        EncryptByte(byteArray, Key);
    }
    std::u16string EncryptString(const std::u16string& Text,
                                 const std::u16string& Key = {}) override;
    std::u16string DecryptString(const std::u16string& Text,
                                 const std::u16string& Key = {}) override;
    // Remembers the text unless it equals the one accepted last.
    void setKey(const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override { return classInfoOf<clsSimpleXOR>(); }

private:
    // The bytes [begin, end) of the pass, at points at byte begin.
    void xorStretch(std::uint8_t* at, std::size_t begin, std::size_t end) const;
    void checkKeyFor(std::uint64_t length) const;
    void transformFile(FileDirection direction, const std::u16string& source,
                       const std::u16string& dest, const std::u16string& key) override;

    std::u16string keyText_;
    bool keySet_ = false;
    std::size_t keyLength_ = 0;
    // The key repeated: pattern_[p] is key byte p mod n for every p < run_ + n - 1, so a run of
    // up to run_ bytes can start at any key position. run_ is a whole number of key lengths.
    ByteArray pattern_;
    std::size_t run_ = 0;
};

}  // namespace ravelin
