#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/framework/PatternCipherBase.h"
#include "cipher/service/CryptService.h"
#include "ravelin/Interfaces.h"

namespace ravelin {

// Hands every operation to the system cryptographic service: MD5 of the password, an RC4 session
// key from it, one final in-place pass over the data. The output has the input's length, and no
// handle of the service outlives a call.
class clsCryptAPI final : public PatternCipherBase<_clsCryptAPI> {
public:
    static constexpr PatternSurface kSurface{.className = "clsCryptAPI",
                                             .cipherName = u"CryptAPI",
                                             .keyArgument = "Password",
                                             .raisesProgress = false};

    explicit clsCryptAPI(cryptservice::CryptService& service = cryptservice::systemService());

    void DecryptByte(ByteArray& byteArray, const std::u16string& Password = {}) override;
    std::u16string DecryptString(const std::u16string& Text,
                                 const std::u16string& Password = {}) override;
    void EncryptByte(ByteArray& byteArray, const std::u16string& Password = {}) override;
    std::u16string EncryptString(const std::u16string& Text,
                                 const std::u16string& Password = {}) override;
    void setKey(const std::u16string& Key) override;
    const platform::ClassInfo& classInfo() const override { return classInfoOf<clsCryptAPI>(); }

private:
    enum class Direction { Encrypt, Decrypt };

    class Session;

    std::u16string transformText(Direction direction, const std::u16string& text);
    // The service's steps on length bytes in place; the number of valid bytes it returned.
    std::size_t transform(Direction direction, std::uint8_t* data, std::size_t length);
    // The same steps with the data handed to the service a piece at a time, the last call final:
    // one keystream through the whole file, as one final call over all of it would give.
    void transformFile(FileDirection direction, const std::u16string& source,
                       const std::u16string& dest, const std::u16string& key) override;
    platform::Error failure(std::u16string_view description) const;

    cryptservice::CryptService& service_;
    std::u16string password_;
};

}  // namespace ravelin
