#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cipher/framework/FileOperation.h"
#include "platform/component/Variant.h"
#include "ravelin/FileLimits.h"
#include "ravelin/Rijndael.h"
#include "ravelin/StreamedOperations.h"

namespace ravelin {

namespace rijndael {

inline constexpr std::size_t kBlockSize = 32;
inline constexpr std::size_t kKeySize = 32;
inline constexpr int kRounds = 14;
inline constexpr std::size_t kColumns = 8;

// Rijndael with a 256-bit block and a 256-bit key (Nb = Nk = 8, 14 rounds). Block bytes fill the
// state column by column; blocks are independent (electronic codebook).
class Cipher {
public:
    explicit Cipher(std::span<const std::uint8_t, kKeySize> key);

    // In place, any number of whole blocks.
    void encryptBlocks(std::uint8_t* data, std::size_t count) const;
    void decryptBlocks(std::uint8_t* data, std::size_t count) const;

    using Schedule = std::array<std::uint32_t, (kRounds + 1) * kColumns>;

private:
    Schedule encryption_;
    // The encryption schedule in reverse round order, InvMixColumns applied to the inner rounds.
    Schedule decryption_;
};

}  // namespace rijndael

class clsRijndael final : public platform::Implements<_clsRijndael>,
                          public FileLimits,
                          public FileOperationFailure,
                          public StreamedOperations {
public:
    bool DecryptFile(const std::u16string& InFile, const std::u16string& OutFile, bool Overwrite,
                     const std::u16string& Key = {}) override;
    std::u16string DecryptString(std::u16string& Text, const std::u16string& Key = {},
                                 bool IsTextInHex = false) override;
    bool EncryptFile(const std::u16string& InFile, const std::u16string& OutFile, bool Overwrite,
                     const std::u16string& Key = {}) override;
    std::u16string EncryptString(const std::u16string& Text, const std::u16string& Key = {},
                                 platform::BooleanArg OutputInHex = {}) override;

    const platform::ClassInfo& classInfo() const override;

    void* queryInterface(std::string_view name) override;
    std::uint64_t largestSourceToEncrypt() const override;
    std::uint64_t largestSourceToDecrypt() const override { return kNoLimit; }
    const std::optional<platform::Error>& lastFileFailure() const override {
        return lastFileFailure_;
    }

    // The string operations over a file's bytes, one character per byte (OutputInHex and
    // IsTextInHex False); a decrypted character without a byte raises CharacterDoesNotFit.
    void encryptStream(const std::filesystem::path& source, const std::u16string& key,
                       ResultSink& result) override;
    void decryptStream(const std::filesystem::path& source, const std::u16string& key,
                       ResultSink& result) override;

private:
    // What a decrypted character without a byte in the code page becomes.
    enum class Unmappable { Question, Refused };
    // The raw ciphertext of the frame of the source's characters, a piece at a time.
    static void encryptPieces(const fileroad::SourceFile& source, fileroad::Output& output,
                              const std::u16string& key);
    // The source's payload, one byte per character; false, with nothing written, when the
    // source holds no valid frame.
    static bool decryptPieces(const fileroad::SourceFile& source, fileroad::Output& output,
                              const std::u16string& key, Unmappable unmappable);

    std::optional<platform::Error> lastFileFailure_;
};

}  // namespace ravelin
