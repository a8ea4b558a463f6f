#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ravelin/PatternCipher.h"

namespace ravelin {

// Key lengths a caller can ask clsTwofish.Key to fill a short key text up to. TWOFISH_196 is a
// 192-bit minimum: what counts is that 196 lies between 192 and 256.
enum TWOFISHKEYLENGTH : std::int32_t {
    TWOFISH_256 = 256,
    TWOFISH_196 = 196,
    TWOFISH_128 = 128,
    TWOFISH_64 = 64,
};

// The pattern surface with a Key that takes a leading minimum length in bits (any integer;
// 0 when omitted). setKey(Key) is setKeyWithMinimum(0, Key), which is also what the key
// argument of every operation does.
class _clsTwofish : public PatternCipher {
public:
    // The name platform::queryInterface asks the object for.
    static constexpr std::string_view kInterfaceName = "_clsTwofish";

    // Writes Key with a minimum length of MinKeyLength bits: a shorter key text is filled up to it
    // (see TWOFISHKEYLENGTH).
    virtual void setKeyWithMinimum(std::int32_t MinKeyLength, const std::u16string& Key) = 0;
};

}  // namespace ravelin
