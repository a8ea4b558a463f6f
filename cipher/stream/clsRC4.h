#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/framework/PatternCipherBase.h"
#include "ravelin/Interfaces.h"

namespace ravelin {

// The RC4 keystream generator from a given permutation, started at i = j = 0.
class Rc4Keystream {
public:
    explicit Rc4Keystream(const std::array<std::uint8_t, 256>& state);

    // XORs the next size keystream bytes onto data.
    void apply(std::uint8_t* data, std::size_t size);

private:
    // Entries held as words: byte-wide entries cost a third of the speed in partial-register
    // and store-forwarding stalls.
    std::array<std::uint32_t, 256> w_;
    std::uint32_t i_ = 0;
    std::uint32_t j_ = 0;
};

// RC4 as published, unframed: the output has the input's length, and decryption is the same
// operation. Every call starts the keystream anew from the key's permutation.
class clsRC4 final : public PatternCipherBase<_clsRC4> {
public:
    static constexpr PatternSurface kSurface{.className = "clsRC4", .cipherName = u"RC4"};

    clsRC4();
    void EncryptByte(ByteArray& byteArray, const std::u16string& Key = {}) override;
    void DecryptByte(ByteArray& byteArray, const std::u16string& Key = {}) override {
        EncryptByte(byteArray, Key);
    }
    // Runs the key setup unless the text equals the one accepted last. The empty text leaves
    // the identity permutation and fails with error 11 (its key length divides).
    void setKey(const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override { return classInfoOf<clsRC4>(); }

private:
    void transformFile(FileDirection direction, const std::u16string& source,
                       const std::u16string& dest, const std::u16string& key) override;

    std::u16string keyText_;
    std::array<std::uint8_t, 256> state_{};  // all zero until a key is set: a zero keystream
};

}  // namespace ravelin
