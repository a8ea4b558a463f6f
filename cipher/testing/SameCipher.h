#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "platform/component/Error.h"
#include "ravelin/PatternCipher.h"

namespace ravelin::testing {

// Two objects key the same cipher exactly when what one encrypts the other decrypts (for the
// framed classes a wrong key fails the size check in all but a vanishing share of cases).
inline bool sameCipher(PatternCipher& a, PatternCipher& b) {
    ByteArray data(100);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    ByteArray frame = data;
    a.EncryptByte(frame);
    try {
        b.DecryptByte(frame);
    } catch (const platform::Error&) {
        return false;
    }
    return frame == data;
}

// Two fresh objects keyed with the texts a and b make the same cipher.
template <class Class>
bool sameCipher(const std::u16string& a, const std::u16string& b) {
    Class first, second;
    first.setKey(a);
    second.setKey(b);
    return sameCipher(first, second);
}

// One row of a class's key rules: the key texts first and second key the same cipher, or not.
struct KeyEquivalence {
    const char* what;
    std::u16string first, second;
    bool same;
};

template <class Class>
void expectKeyEquivalences(std::span<const KeyEquivalence> rules) {
    for (const auto& r : rules) EXPECT_EQ(sameCipher<Class>(r.first, r.second), r.same) << r.what;
}

}  // namespace ravelin::testing
