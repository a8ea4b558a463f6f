#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cipher/framework/FileOperation.h"
#include "ravelin/DS2.h"
#include "ravelin/FileLimits.h"
#include "ravelin/StreamedOperations.h"

namespace ravelin {

// The DS2 mixing: sixteen passes of a two-byte window over the whole frame, forward to encrypt
// and backward to decrypt.
namespace ds2 {

inline constexpr int kPasses = 16;
// Decryption passes run this many side by side (decryptPasses).
inline constexpr std::size_t kPassesAtOnce = 4;

// The key as its windows use it: window p of every pass mixes with key[p mod U] and
// key[p mod U + 1], U being the key length - 1 (the key has at least three bytes). Pair m is
// kept as the two rows of the sum table, F(., key[m]) and F(., key[m + 1]), and the pairs repeat
// a little past U for passes that run side by side.
class WindowKeys {
public:
    struct Rows {
        const std::uint8_t* a;
        const std::uint8_t* b;
    };

    explicit WindowKeys(std::span<const std::uint8_t> key);
    std::size_t period() const { return period_; }
    const Rows& operator[](std::size_t m) const { return rows_[m]; }

private:
    std::size_t period_;
    std::vector<Rows> rows_;
};

void encryptPass(std::span<std::uint8_t> data, const WindowKeys& keys);

// Count decryption passes (1 or kPassesAtOnce), each a few windows behind the one before it; the
// same bytes as Count single passes. A backward pass is one long chain of dependent lookups, so
// running several side by side is what keeps the processor busy.
template <std::size_t Count>
void decryptPasses(std::span<std::uint8_t> data, const WindowKeys& keys);

// All sixteen passes of one direction over a frame of length bytes that comes a stretch at a
// time (forward: from its start; backward: from its end), so that a file needs only its stretch
// in memory. Each pass goes as far as the bytes in hand and the pass before it allow; a pass
// stays a couple of windows behind the one before, so only the last few bytes of a stretch are
// not final yet. run() takes a region of frame positions [begin, begin + size): the unfinished
// bytes the last call left followed (forward) or preceded (backward) by new ones, and says which
// of them are final: forward the first final ones, backward the last final ones. The bytes that
// are not final go into the next call's region.
class Sweep {
public:
    enum class Direction { Forward, Backward };
    static constexpr std::size_t kMostUnfinished = 2 * kPasses;

    Sweep(const WindowKeys& keys, std::size_t length, Direction direction);
    std::size_t run(std::uint8_t* region, std::size_t begin, std::size_t size, bool last);

private:
    // Passes first .. first + kPassesAtOnce - 1 over the region, side by side.
    void forwardGroup(std::uint8_t* d, int first, std::int64_t highest, bool toEnd);
    void backwardGroup(std::uint8_t* d, int first, std::int64_t lowest, bool toStart);

    const WindowKeys& keys_;
    const std::size_t length_;
    const Direction direction_;
    // The next window of each pass, and the byte it has in hand for it.
    std::array<std::int64_t, kPasses> next_;
    std::array<std::uint8_t, kPasses> carry_{};
};

}  // namespace ds2

class clsDS2 final : public platform::Implements<_clsDS2>,
                     public FileLimits,
                     public FileOperationFailure,
                     public StreamedOperations {
public:
    platform::Variant DecryptByte(ByteArray& DS, ByteArray& Key) override;
    bool DecryptFile(const std::u16string& InFile, const std::u16string& OutFile, bool Overwrite,
                     const std::u16string& Key = {}) override;
    std::u16string DecryptString(const std::u16string& Text, const std::u16string& Key) override;
    platform::Variant EncryptByte(ByteArray& DS, ByteArray& Key) override;
    bool EncryptFile(const std::u16string& InFile, const std::u16string& OutFile, bool Overwrite,
                     const std::u16string& Key = {}) override;
    std::u16string EncryptString(const std::u16string& Text, const std::u16string& Key) override;
    std::u16string EnHex(const std::u16string& Data) override;

    const platform::ClassInfo& classInfo() const override;

    void* queryInterface(std::string_view name) override;
    std::uint64_t largestSourceToEncrypt() const override;
    std::uint64_t largestSourceToDecrypt() const override { return kNoLimit; }
    const std::optional<platform::Error>& lastFileFailure() const override {
        return lastFileFailure_;
    }

    // The byte operations over a file: its frame without the space the file operations add.
    void encryptStream(const std::filesystem::path& source, const std::u16string& key,
                       ResultSink& result) override;
    void decryptStream(const std::filesystem::path& source, const std::u16string& key,
                       ResultSink& result) override;

private:
    // The byte operations without the copy they return.
    void encrypt(ByteArray& data, ByteArray& key);
    void decrypt(ByteArray& data, ByteArray& key);
    enum class Direction { Encrypt, Decrypt };
    void runPasses(ByteArray& data, const ByteArray& key, Direction direction);
    bool transformFile(const std::u16string& inFile, const std::u16string& outFile, bool overwrite,
                       const std::u16string& key, Direction direction);
    // The file operations append a space to the payload and take it off again; the streamed
    // byte operations do neither.
    enum class Space { Appended, None };
    void encryptFile(const platform::files::SourceFile& source, platform::ByteArray& key,
                     fileroad::Output& output, Space space);
    void decryptFile(const platform::files::SourceFile& source, platform::ByteArray& key,
                     fileroad::Output& output, Space space);
    void raisePassEvents();

    std::optional<platform::Error> lastFileFailure_;
};

}  // namespace ravelin
