#pragma once

// Botan 2 as a benchmark reference, when the build found it (RAVELIN_BENCH_BOTAN; Debian's
// libbotan-2-dev): its cipher modes, block ciphers and stream ciphers by their Botan names, keyed
// once. The benchmark files time them with their own loops, as they time the other references.
#if RAVELIN_BENCH_BOTAN

#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/stream_cipher.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace bench::botan {

// A CBC mode ("Blowfish/CBC/NoPadding") in one direction, under key; restart() before each
// buffer sets the all-zero IV, as the other references start each buffer.
class Cbc {
public:
    Cbc(const std::string& mode, std::span<const std::uint8_t> key, bool encrypt)
        : mode_(Botan::Cipher_Mode::create_or_throw(
              mode, encrypt ? Botan::ENCRYPTION : Botan::DECRYPTION)),
          iv_(mode_->default_nonce_length()) {
        mode_->set_key(key.data(), key.size());
    }
    // Transforms the whole buffer in place; its size is a whole number of blocks.
    void run(std::uint8_t* data, std::size_t size) {
        mode_->start(iv_.data(), iv_.size());
        mode_->process(data, size);
    }

private:
    std::unique_ptr<Botan::Cipher_Mode> mode_;
    std::vector<std::uint8_t> iv_;
};

// Times a CBC mode over the shared plaintext of `size` bytes, in place, as the files that use
// bench::plaintext time their other references.
inline void timeCbc(benchmark::State& state, std::size_t size, const std::string& mode,
                    std::span<const std::uint8_t> key, bool encrypt) {
    Cbc cbc(mode, key, encrypt);
    Bytes buffer = plaintext(size);
    for (auto _ : state) {
        cbc.run(buffer.data(), size);
        benchmark::DoNotOptimize(buffer.data());
    }
    setBytes(state, size);
}

// A block cipher over a buffer, block by block (ECB), in one direction.
class Blocks {
public:
    Blocks(const std::string& cipher, std::span<const std::uint8_t> key, bool encrypt)
        : cipher_(Botan::BlockCipher::create_or_throw(cipher)), encrypt_(encrypt) {
        cipher_->set_key(key.data(), key.size());
    }
    void run(std::uint8_t* data, std::size_t size) {
        const std::size_t blocks = size / cipher_->block_size();
        if (encrypt_)
            cipher_->encrypt_n(data, data, blocks);
        else
            cipher_->decrypt_n(data, data, blocks);
    }

private:
    std::unique_ptr<Botan::BlockCipher> cipher_;
    bool encrypt_;
};

// A stream cipher keyed afresh for each buffer, as the other references are.
class Stream {
public:
    Stream(const std::string& cipher, std::span<const std::uint8_t> key)
        : cipher_(Botan::StreamCipher::create_or_throw(cipher)), key_(key.begin(), key.end()) {}
    void run(std::uint8_t* data, std::size_t size) {
        cipher_->set_key(key_.data(), key_.size());
        cipher_->cipher1(data, size);
    }

private:
    std::unique_ptr<Botan::StreamCipher> cipher_;
    std::vector<std::uint8_t> key_;
};

}  // namespace bench::botan

#endif
