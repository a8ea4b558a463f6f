#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cipher/framework/FileOperation.h"
#include "ravelin/Serpent.h"
#include "ravelin/StreamedOperations.h"

namespace ravelin {

namespace serpent {

inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kKeySize = 32;
// The blocks worked on together; fewer cost as much.
inline constexpr std::size_t kParallelBlocks = 16;

// Serpent with a 256-bit key, in this library's byte order: within a block and within the key
// the 4-byte groups are taken last first (block bytes 12..15 are X0, key bytes 28..31 are the
// first prekey word), each group little-endian. Blocks are independent (electronic codebook).
class Cipher {
public:
    explicit Cipher(std::span<const std::uint8_t, kKeySize> key);

    // In place, any number of whole blocks; the work is done several blocks at a time.
    void encryptBlocks(std::uint8_t* data, std::size_t count) const;
    void decryptBlocks(std::uint8_t* data, std::size_t count) const;

    using RoundKeys = std::array<std::array<std::uint32_t, 4>, 33>;

private:
    RoundKeys roundKeys_;
};

}  // namespace serpent

class clsSerpent final : public platform::Implements<_clsSerpent>, public StreamedOperations {
public:
    std::u16string DecryptString(std::u16string& Text, const std::u16string& Key = {},
                                 platform::BooleanArg IsTextInHex = {}) override;
    std::u16string EncryptString(const std::u16string& Text, const std::u16string& Key = {},
                                 platform::BooleanArg OutputInHex = {}) override;

    const platform::ClassInfo& classInfo() const override;

    // The string operations over a file's bytes, one character per byte (OutputInHex and
    // IsTextInHex False), with their events.
    void encryptStream(const std::filesystem::path& source, const std::u16string& key,
                       ResultSink& result) override;
    void decryptStream(const std::filesystem::path& source, const std::u16string& key,
                       ResultSink& result) override;
    void* queryInterface(std::string_view name) override;

private:
    template <class Transform, class Percent>
    void runBlocks(platform::ByteArray& data, Transform transform, Percent percent);
    // The events of blocks first .. first + count - 1, block t reporting percent(16 t).
    template <class Percent>
    void raiseBlockEvents(std::size_t first, std::size_t count, Percent percent);
    enum class Direction { Encrypt, Decrypt };
    void streamBlocks(Direction direction, const platform::files::SourceFile& source,
                      fileroad::Output& output, const std::u16string& key);
    void raiseProgress(std::int16_t percent);
    void yieldToHost();
};

}  // namespace ravelin
