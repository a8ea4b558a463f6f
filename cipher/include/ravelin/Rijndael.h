#pragma once

#include <string>
#include <string_view>

#include "platform/component/BooleanArg.h"
#include "platform/component/Dispatch.h"

namespace ravelin {

// The default interface of clsRijndael: Rijndael with a 256-bit block and key over texts and
// files, the key an argument of every call. It raises no events.
class _clsRijndael : public platform::Dispatch {
public:
    // The name platform::queryInterface asks the object for.
    static constexpr std::string_view kInterfaceName = "_clsRijndael";

    // The file operations answer with a Boolean instead of raising.
    virtual bool DecryptFile(const std::u16string& InFile, const std::u16string& OutFile,
                             bool Overwrite, const std::u16string& Key = {}) = 0;
    // Unless IsTextInHex, the caller's Text is rewritten into its hexadecimal form.
    virtual std::u16string DecryptString(std::u16string& Text, const std::u16string& Key = {},
                                         bool IsTextInHex = false) = 0;
    // Encrypts InFile into OutFile, replacing an existing OutFile only with Overwrite; True
    // when done, False when refused or failed.
    virtual bool EncryptFile(const std::u16string& InFile, const std::u16string& OutFile,
                             bool Overwrite, const std::u16string& Key = {}) = 0;
    // Hexadecimal output only when OutputInHex is True itself (all bits set).
    virtual std::u16string EncryptString(const std::u16string& Text, const std::u16string& Key = {},
                                         platform::BooleanArg OutputInHex = {}) = 0;
};

}  // namespace ravelin
