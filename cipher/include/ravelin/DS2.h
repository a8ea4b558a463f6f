#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/component/Dispatch.h"
#include "platform/component/Events.h"

namespace ravelin {

using platform::ByteArray;

// The default interface of clsDS2, the library's own byte cipher: every call brings its key, the
// string forms are hexadecimal, and the file operations answer with a Boolean instead of raising.
class _clsDS2 : public platform::Dispatch {
public:
    // The name platform::queryInterface asks the object for.
    static constexpr std::string_view kInterfaceName = "_clsDS2";

    // Both byte operations rewrite DS and return a copy of it; a Key shorter than three bytes is
    // lengthened in the caller's array.
    virtual platform::Variant DecryptByte(ByteArray& DS, ByteArray& Key) = 0;
    // Decrypts InFile into OutFile, replacing an existing OutFile only with Overwrite; True
    // when done, False when refused or failed.
    virtual bool DecryptFile(const std::u16string& InFile, const std::u16string& OutFile,
                             bool Overwrite, const std::u16string& Key = {}) = 0;
    // The plaintext of a text in the hexadecimal form EncryptString gives.
    virtual std::u16string DecryptString(const std::u16string& Text, const std::u16string& Key) = 0;
    // Encrypts DS in place, in DS2's own frame.
    virtual platform::Variant EncryptByte(ByteArray& DS, ByteArray& Key) = 0;
    // Encrypts InFile into OutFile, replacing an existing OutFile only with Overwrite; True
    // when done, False when refused or failed.
    virtual bool EncryptFile(const std::u16string& InFile, const std::u16string& OutFile,
                             bool Overwrite, const std::u16string& Key = {}) = 0;
    // The ciphertext of a text, in hexadecimal form.
    virtual std::u16string EncryptString(const std::u16string& Text, const std::u16string& Key) = 0;
    // Data's characters as hexadecimal digits, two for each.
    virtual std::u16string EnHex(const std::u16string& Data) = 0;

    // Raised after each of the sixteen passes; what a handler writes into Percent is not read.
    platform::Event<std::int16_t&> Progress{eventSource(), 1};
};

}  // namespace ravelin
