// clsTEA and clsBlowfish through EncryptByte / DecryptByte beside standard CBC of the same
// block cipher in OpenSSL (Blowfish, legacy provider), nettle and Botan (Blowfish) and Crypto++
// (TEA).
// Ours does more per byte than the references (the frame's move of the payload, the progress
// schedule); the figures include that.
#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>
#include <cryptopp/tea.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "BotanReference.h"
#include "cipher/block64/clsBlowfish.h"
#include "cipher/block64/clsTEA.h"

namespace {

using bench::Bytes;
using bench::Measure;

// Sixteen bytes because that is the key length BF-CBC takes by default in OpenSSL and the fixed
// length of a TEA key, so one constant can serve both ciphers in every library.
constexpr std::array<std::uint8_t, 16> kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
// Used only by the key schedule benchmark, where all that matters is that it differs from kKey; it
// is kKey with the two hex digits of each byte swapped (0x23 becomes 0x32).
constexpr std::array<std::uint8_t, 16> kOtherKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                                    0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
// Eight bytes, the 64-bit block of both Blowfish and TEA. A 128-bit block cipher would need a
// longer one.
constexpr std::array<std::uint8_t, 8> kZeroIv{};

// Widens each byte to one UTF-16 unit of the same value. The elements are unsigned, so 0xFE
// becomes U+00FE and is not sign-extended to U+FFFE.
std::u16string keyText(const std::array<std::uint8_t, 16>& key) {
    return std::u16string(key.begin(), key.end());
}

// Our classes through their byte operations, under the references' key.
template <class Cipher>
void oursEncrypt(benchmark::State& state, std::size_t size) {
    bench::patternEncrypt<Cipher>(state, size, keyText(kKey));
}

template <class Cipher>
void oursDecrypt(benchmark::State& state, std::size_t size) {
    bench::patternDecrypt<Cipher>(state, size, keyText(kKey));
}

// DecryptByte of a buffer large enough to be spread over threads, with RAVELIN_THREADS set to
// threads (0: every processor) for the call.
template <class Cipher>
void oursDecryptOnThreads(benchmark::State& state, std::size_t size, unsigned threads) {
    // Copied into a string before the first setenv, since the pointer from getenv may no longer be
    // valid once the variable is changed.
    const std::string previous =
        std::getenv("RAVELIN_THREADS") ? std::getenv("RAVELIN_THREADS") : "";
    // The variable is always given an explicit number, so 0 is resolved here. The same number is
    // reported as a counter, which lets a result be read without knowing the machine.
    const unsigned count = threads > 0 ? threads : std::thread::hardware_concurrency();
    ::setenv("RAVELIN_THREADS", std::to_string(count).c_str(), 1);
    oursDecrypt<Cipher>(state, size);
    state.counters["threads"] = count;
    ::setenv("RAVELIN_THREADS", previous.c_str(), 1);
}

// OpenSSL keeps Blowfish in its legacy provider.
void loadOpenSslProviders() {
    // The function-local static runs the loading once per process, and later calls only test the
    // result. The default provider is loaded by name as well, because loading any provider
    // explicitly turns off OpenSSL's automatic fallback to it.
    static const bool loaded = [] {
        return OSSL_PROVIDER_load(nullptr, "legacy") && OSSL_PROVIDER_load(nullptr, "default");
    }();
    if (!loaded) throw std::runtime_error("OpenSSL legacy provider not available");
}

// Frees the context on every way out of a benchmark body. It holds a raw pointer and has the
// implicit copy operations, so it must not be copied: both copies would free the same context.
struct EvpContext {
    EvpContext() : ctx(EVP_CIPHER_CTX_new()) {}
    ~EvpContext() { EVP_CIPHER_CTX_free(ctx); }
    EVP_CIPHER_CTX* ctx;
};

// The first init runs the key schedule outside the timed loop. Inside it, the init with null
// cipher and key only puts the IV back, so the loop measures CBC and not key setup.
void openSslBlowfish(benchmark::State& state, std::size_t size, bool encrypt) {
    loadOpenSslProviders();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    if (!cipher) {
        state.SkipWithError("BF-CBC not available");
        return;
    }
    EvpContext c;
    const int enc = encrypt ? 1 : 0;
    // BF-CBC's default key length is our 16 bytes.
    EVP_CipherInit_ex2(c.ctx, cipher, kKey.data(), kZeroIv.data(), enc, nullptr);
    // Without padding the output is as long as the input, which lets the buffer be transformed in
    // place. It also requires size to be a multiple of the 8-byte block, and means decryption
    // accepts bytes that were never encrypted.
    EVP_CIPHER_CTX_set_padding(c.ctx, 0);
    Bytes buffer = bench::plaintext(size);
    for (auto _ : state) {
        EVP_CipherInit_ex2(c.ctx, nullptr, nullptr, kZeroIv.data(), enc, nullptr);
        int out = 0;
        // Each pass works on the output of the one before; the amount of work does not depend on
        // the content. The length parameter is an int, so size must stay below 2 GiB.
        EVP_CipherUpdate(c.ctx, buffer.data(), &out, buffer.data(), static_cast<int>(size));
        benchmark::DoNotOptimize(buffer.data());
    }
    // The context holds its own reference to a fetched cipher, so this can come before the
    // context's destructor.
    EVP_CIPHER_free(cipher);
    bench::setBytes(state, size);
}

void nettleBlowfish(benchmark::State& state, std::size_t size, bool encrypt) {
    blowfish_ctx ctx;
    blowfish_set_key(&ctx, kKey.size(), kKey.data());
    Bytes buffer = bench::plaintext(size);
    for (auto _ : state) {
        std::array<std::uint8_t, 8> iv{};
        if (encrypt) {
            cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt),
                        BLOWFISH_BLOCK_SIZE, iv.data(), size, buffer.data(), buffer.data());
        } else {
            cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_decrypt),
                        BLOWFISH_BLOCK_SIZE, iv.data(), size, buffer.data(), buffer.data());
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    bench::setBytes(state, size);
}

#if RAVELIN_BENCH_BOTAN
void botanBlowfish(benchmark::State& state, std::size_t size, bool encrypt) {
    bench::botan::timeCbc(state, size, "Blowfish/CBC/NoPadding", kKey, encrypt);
}
#endif

// Mode is the Encryption or Decryption class of a CBC_Mode, so the direction is fixed by the type.
// Resynchronize resets the chain to the zero IV and leaves the key schedule alone.
template <class Mode>
void cryptoPpCbc(benchmark::State& state, std::size_t size) {
    Mode mode(kKey.data(), kKey.size(), kZeroIv.data());
    Bytes buffer = bench::plaintext(size);
    for (auto _ : state) {
        mode.Resynchronize(kZeroIv.data());
        mode.ProcessData(buffer.data(), buffer.data(), size);
        benchmark::DoNotOptimize(buffer.data());
    }
    bench::setBytes(state, size);
}

// A key schedule each iteration: our class skips an unchanged key text, so two keys alternate.
void oursBlowfishKeySchedule(benchmark::State& state) {
    ravelin::clsBlowfish cipher;
    // Both texts are built before the loop so that the widening is not timed. The index i++ & 1
    // then runs 0, 1, 0, 1, and no call sees the key of the call before it.
    const std::u16string keys[] = {keyText(kKey), keyText(kOtherKey)};
    std::size_t i = 0;
    for (auto _ : state) cipher.setKey(keys[i++ & 1]);
}

void nettleBlowfishKeySchedule(benchmark::State& state) {
    blowfish_ctx ctx;
    for (auto _ : state) {
        blowfish_set_key(&ctx, kKey.size(), kKey.data());
        benchmark::DoNotOptimize(&ctx);
    }
}

void openSslBlowfishKeySchedule(benchmark::State& state) {
    loadOpenSslProviders();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    EvpContext c;
    // Binds the cipher without a key, so the loop pays for the key schedule and the IV but not for
    // choosing the algorithm.
    EVP_CipherInit_ex2(c.ctx, cipher, nullptr, nullptr, 1, nullptr);
    for (auto _ : state) {
        EVP_CipherInit_ex2(c.ctx, nullptr, kKey.data(), kZeroIv.data(), 1, nullptr);
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_free(cipher);
}

void cryptoPpBlowfishKeySchedule(benchmark::State& state) {
    CryptoPP::Blowfish::Encryption cipher;
    for (auto _ : state) {
        cipher.SetKey(kKey.data(), kKey.size());
        benchmark::ClobberMemory();
    }
}

const bool registered = [] {
    for (const std::size_t size : bench::kBufferSizes) {
        const std::string n = bench::sizeName(size);
        const auto throughput = [&](const std::string& comparison, const std::string& impl,
                                    void (*body)(benchmark::State&, std::size_t)) {
            bench::add(comparison + "." + n, impl, Measure::Throughput,
                       [body, size](benchmark::State& s) { body(s, size); });
        };
        throughput("Blowfish.encrypt", "ravelin", &oursEncrypt<ravelin::clsBlowfish>);
        throughput("Blowfish.encrypt", "openssl",
                   [](benchmark::State& s, std::size_t z) { openSslBlowfish(s, z, true); });
        throughput("Blowfish.encrypt", "nettle",
                   [](benchmark::State& s, std::size_t z) { nettleBlowfish(s, z, true); });
#if RAVELIN_BENCH_BOTAN
        throughput("Blowfish.encrypt", "botan",
                   [](benchmark::State& s, std::size_t z) { botanBlowfish(s, z, true); });
#endif
        throughput("Blowfish.decrypt", "ravelin", &oursDecrypt<ravelin::clsBlowfish>);
        throughput("Blowfish.decrypt", "openssl",
                   [](benchmark::State& s, std::size_t z) { openSslBlowfish(s, z, false); });
        throughput("Blowfish.decrypt", "nettle",
                   [](benchmark::State& s, std::size_t z) { nettleBlowfish(s, z, false); });
#if RAVELIN_BENCH_BOTAN
        throughput("Blowfish.decrypt", "botan",
                   [](benchmark::State& s, std::size_t z) { botanBlowfish(s, z, false); });
#endif
        throughput("TEA.encrypt", "ravelin", &oursEncrypt<ravelin::clsTEA>);
        throughput("TEA.encrypt", "cryptopp",
                   &cryptoPpCbc<CryptoPP::CBC_Mode<CryptoPP::TEA>::Encryption>);
        throughput("TEA.decrypt", "ravelin", &oursDecrypt<ravelin::clsTEA>);
        throughput("TEA.decrypt", "cryptopp",
                   &cryptoPpCbc<CryptoPP::CBC_Mode<CryptoPP::TEA>::Decryption>);
    }
    // One buffer of 256 MiB on every processor against the same on one.
    for (const auto& [name, threads] :
         {std::pair{"ravelin", 0u}, std::pair{"ravelin-1-thread", 1u}}) {
        const unsigned t = threads;
        bench::add("Blowfish.decryptThreads.256MiB", name, Measure::Throughput,
                   [t](benchmark::State& s) {
                       oursDecryptOnThreads<ravelin::clsBlowfish>(s, 256 * bench::kMiB, t);
                   });
        bench::add("TEA.decryptThreads.256MiB", name, Measure::Throughput,
                   [t](benchmark::State& s) {
                       oursDecryptOnThreads<ravelin::clsTEA>(s, 256 * bench::kMiB, t);
                   });
    }
    bench::add("Blowfish.keySchedule", "ravelin", Measure::TimePerCall, oursBlowfishKeySchedule);
    bench::add("Blowfish.keySchedule", "openssl", Measure::TimePerCall, openSslBlowfishKeySchedule);
    bench::add("Blowfish.keySchedule", "nettle", Measure::TimePerCall, nettleBlowfishKeySchedule);
    bench::add("Blowfish.keySchedule", "cryptopp", Measure::TimePerCall,
               cryptoPpBlowfishKeySchedule);
    return true;
}();

}  // namespace
