#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/component/BooleanArg.h"
#include "platform/component/Dispatch.h"
#include "platform/component/Events.h"

namespace ravelin {

// The default interface of clsSerpent: Serpent over texts, the key an argument of every call.
// Neither operation raises; after each block's Progress event the host's pending events run
// (platform::setEventPump).
class _clsSerpent : public platform::Dispatch {
public:
    // The name platform::queryInterface asks the object for.
    static constexpr std::string_view kInterfaceName = "_clsSerpent";

    // Both flags take effect only when True itself (all bits set). With IsTextInHex the caller's
    // Text is rewritten into the characters its digits stand for.
    virtual std::u16string DecryptString(std::u16string& Text, const std::u16string& Key = {},
                                         platform::BooleanArg IsTextInHex = {}) = 0;
    // The ciphertext of Text, whole 16-byte blocks (the last one filled with zeros), in hexadecimal
    // form when OutputInHex.
    virtual std::u16string EncryptString(const std::u16string& Text, const std::u16string& Key = {},
                                         platform::BooleanArg OutputInHex = {}) = 0;

    // Raised after each block; what a handler writes into Percent is not read.
    platform::Event<std::int16_t&> Progress{eventSource(), 1};
};

}  // namespace ravelin
