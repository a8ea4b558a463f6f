#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/component/Dispatch.h"
#include "platform/component/Events.h"

namespace ravelin {

using platform::ByteArray;

// The common surface of the pattern classes, as C++ hosts call it: set a key, transform a
// buffer, a text or a file, and watch Progress while it runs. An empty key argument keeps the
// key in force.
class PatternCipher : public platform::Dispatch {
public:
    // Every pattern class answers for this interface besides its own (_clsTEA, ...), so that a
    // host drives any of them through one pointer: platform::queryInterface<PatternCipher>.
    static constexpr std::string_view kInterfaceName = "PatternCipher";
    void* queryInterface(std::string_view interfaceName) override {
        if (interfaceName == kInterfaceName) return static_cast<PatternCipher*>(this);
        return Dispatch::queryInterface(interfaceName);
    }

    // Decrypts the buffer in place, resizing it to the plaintext; a wrong key or damaged data
    // raises the class's error where its format can tell.
    virtual void DecryptByte(ByteArray& byteArray, const std::u16string& Key = {}) = 0;
    // Decrypts the file SourceFile into DestFile, replacing it: the file road of DecryptByte.
    // SourceFile must be a regular file (error 75 otherwise); a failed operation leaves DestFile as
    // it was.
    virtual void DecryptFile(const std::u16string& SourceFile, const std::u16string& DestFile,
                             const std::u16string& Key = {}) = 0;
    // The plaintext of a text encrypted by EncryptString (one byte per character through the code
    // page).
    virtual std::u16string DecryptString(const std::u16string& Text,
                                         const std::u16string& Key = {}) = 0;
    // Encrypts the buffer in place, resizing it to the class's format; Progress is raised on long
    // buffers, closing with 100.
    virtual void EncryptByte(ByteArray& byteArray, const std::u16string& Key = {}) = 0;
    // Encrypts the file SourceFile into DestFile, replacing it: the file road of EncryptByte.
    virtual void EncryptFile(const std::u16string& SourceFile, const std::u16string& DestFile,
                             const std::u16string& Key = {}) = 0;
    // The ciphertext of a text, one character per byte (through the Windows-1252 code page).
    virtual std::u16string EncryptString(const std::u16string& Text,
                                         const std::u16string& Key = {}) = 0;
    // The write-only property Key.
    virtual void setKey(const std::u16string& Key) = 0;

    // Percent by reference: what a handler leaves in it is what the schedule reads next.
    platform::Event<std::int32_t&> Progress{eventSource(), 1};
};

}  // namespace ravelin
