// clsDES, clsGost and clsSkipjack through EncryptByte / DecryptByte beside standard CBC of the
// same block cipher on the same buffers: DES in nettle, OpenSSL (legacy provider) and Crypto++;
// GOST and Skipjack in Crypto++, as nettle and OpenSSL have neither; DES and GOST in Botan too
// (with its own GOST S-boxes, which cost the same as any). Ours also builds and takes
// apart the frame (a move of the payload each way) and runs the progress schedule; the figures
// include that.
#include <cryptopp/des.h>
#include <cryptopp/gost.h>
#include <cryptopp/modes.h>
#include <cryptopp/skipjack.h>
#include <nettle/cbc.h>
#include <nettle/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <string>

#include "BenchSupport.h"
#include "BotanReference.h"
#include "cipher/block64/clsDES.h"
#include "cipher/block64/clsGost.h"
#include "cipher/block64/clsSkipjack.h"
#include "platform/text/CodePage.h"

namespace {

using bench::Bytes;
using bench::Measure;

// Each cipher takes the key length it has: DES 8 bytes, Skipjack 10 (the class's standard case),
// GOST 32.
const std::u16string kDesKey = u"Ravelin!";
// The text is plain ASCII, so toAnsi() yields one byte per character: 10 key bytes here. The
// reference ciphers get exactly those bytes, so a character more or less changes the key length
// they are given.
const std::u16string kSkipjackKey = u"Skipjack10";
const std::u16string kGostKey = u"0123456789abcdefghijklmnopqrstuv";
// Eight bytes is the block size of all three ciphers. It is const, so it only goes to calls that
// copy the IV; nettle writes into its IV and gets a local one instead.
constexpr std::array<std::uint8_t, 8> kZeroIv{};

// Times raw CBC in place, so each iteration works on the output of the one before. The decrypting
// variant also starts from the shared plaintext: CBC without padding has nothing to verify, so any
// bytes will do as long as size is a multiple of 8 (1 MiB is 131072 blocks).
template <class Cipher, bool Encrypt>
void cryptoPpCbc(benchmark::State& state, std::size_t size, const std::u16string& key) {
    const Bytes k = platform::text::toAnsi(key);
    using Mode = CryptoPP::CBC_Mode<Cipher>;
    std::conditional_t<Encrypt, typename Mode::Encryption, typename Mode::Decryption> cbc(
        k.data(), k.size(), kZeroIv.data());
    Bytes buffer = bench::plaintext(size);
    for (auto _ : state) {
        // Without this the chain would continue from the last block of the previous iteration
        // instead of starting each buffer from the same IV.
        cbc.Resynchronize(kZeroIv.data());
        cbc.ProcessData(buffer.data(), buffer.data(), size);
        benchmark::DoNotOptimize(buffer.data());
    }
    bench::setBytes(state, size);
}

template <bool Encrypt>
void nettleDes(benchmark::State& state, std::size_t size, const std::u16string& key) {
    const Bytes k = platform::text::toAnsi(key);
    des_ctx ctx;
    // Takes no length and reads 8 bytes from the pointer, so the key must convert to at least that
    // many.
    des_set_key(&ctx, k.data());
    Bytes buffer = bench::plaintext(size);
    for (auto _ : state) {
        // cbc_encrypt and cbc_decrypt leave the last ciphertext block in iv for a following call,
        // so the array is made anew for each buffer.
        std::array<std::uint8_t, 8> iv{};
        if constexpr (Encrypt) {
            // des_encrypt takes a des_ctx pointer where nettle's generic CBC expects an untyped
            // context, hence the cast.
            cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_encrypt), DES_BLOCK_SIZE,
                        iv.data(), size, buffer.data(), buffer.data());
        } else {
            cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_decrypt), DES_BLOCK_SIZE,
                        iv.data(), size, buffer.data(), buffer.data());
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    bench::setBytes(state, size);
}

// OpenSSL 3 keeps DES in its legacy provider.
template <bool Encrypt>
void openSslDes(benchmark::State& state, std::size_t size, const std::u16string& key) {
    // Runs once per instantiation, so encryption and decryption each load the providers on first
    // use. The default one is named too, because loading any provider explicitly turns off
    // OpenSSL's automatic fallback to it.
    static const bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                               OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    EVP_CIPHER* cipher = loaded ? EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr) : nullptr;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Leaves before the timing loop, so a machine without the legacy provider shows a skipped
    // benchmark and the other implementations still run. EVP_CIPHER_CTX_free accepts null.
    if (!cipher || !ctx) {
        state.SkipWithError("OpenSSL DES-CBC not available");
        EVP_CIPHER_CTX_free(ctx);
        return;
    }
    const Bytes k = platform::text::toAnsi(key);
    const int enc = Encrypt ? 1 : 0;
    EVP_CipherInit_ex2(ctx, cipher, k.data(), kZeroIv.data(), enc, nullptr);
    // With padding on, decryption would hold back the last block until a final call, which is not
    // made here. The sizes are whole blocks, so one update handles the entire buffer.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes buffer = bench::plaintext(size);
    for (auto _ : state) {
        // Null cipher and key keep the expanded key from the first call; only the IV is set again,
        // so key setup stays out of the per-buffer cost.
        EVP_CipherInit_ex2(ctx, nullptr, nullptr, kZeroIv.data(), enc, nullptr);
        int written = 0;
        // The length is an int; 64 MiB, the largest size registered, is 67108864 and fits.
        EVP_CipherUpdate(ctx, buffer.data(), &written, buffer.data(), static_cast<int>(size));
        benchmark::DoNotOptimize(buffer.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    bench::setBytes(state, size);
}

#if RAVELIN_BENCH_BOTAN
// Named arrays because a string literal cannot be a template argument, while an array with static
// storage can.
constexpr char kBotanDes[] = "DES/CBC/NoPadding";
constexpr char kBotanGost[] = "GOST-28147-89/CBC/NoPadding";

template <const char* Mode, bool Encrypt>
void botanCbc(benchmark::State& state, std::size_t size, const std::u16string& key) {
    // The converted key is a temporary that lives until timeCbc returns, which covers the span
    // made from it.
    bench::botan::timeCbc(state, size, Mode, platform::text::toAnsi(key), Encrypt);
}
#endif

// Initialising this constant registers the benchmarks before main() runs. The keys stand above it
// in the same file and are therefore already constructed.
const bool registered = [] {
    using ravelin::clsDES, ravelin::clsGost, ravelin::clsSkipjack;
    using Body = void (*)(benchmark::State&, std::size_t, const std::u16string&);
    for (const std::size_t size : bench::kBufferSizes) {
        const std::string n = bench::sizeName(size);
        const auto add = [&](std::string comparison, const char* impl, Body body,
                             const std::u16string& key) {
            // The size becomes part of the comparison's name, so 1 MiB and 64 MiB runs are
            // compared separately: "DES.encrypt" turns into "DES.encrypt.1MiB".
            comparison.append(".").append(n);
            // The body runs long after this loop has ended: body and size are copied, while key is
            // held by reference and so must be one of the namespace-scope strings, never a
            // temporary.
            bench::add(comparison, impl, Measure::Throughput,
                       [body, size, &key](benchmark::State& s) { body(s, size, key); });
        };
        add("DES.encrypt", "ravelin", bench::patternEncrypt<clsDES>, kDesKey);
        add("DES.encrypt", "nettle", nettleDes<true>, kDesKey);
        add("DES.encrypt", "openssl", openSslDes<true>, kDesKey);
        add("DES.encrypt", "cryptopp", cryptoPpCbc<CryptoPP::DES, true>, kDesKey);
#if RAVELIN_BENCH_BOTAN
        add("DES.encrypt", "botan", botanCbc<kBotanDes, true>, kDesKey);
#endif
        add("DES.decrypt", "ravelin", bench::patternDecrypt<clsDES>, kDesKey);
        add("DES.decrypt", "nettle", nettleDes<false>, kDesKey);
        add("DES.decrypt", "openssl", openSslDes<false>, kDesKey);
        add("DES.decrypt", "cryptopp", cryptoPpCbc<CryptoPP::DES, false>, kDesKey);
#if RAVELIN_BENCH_BOTAN
        add("DES.decrypt", "botan", botanCbc<kBotanDes, false>, kDesKey);
#endif
        add("GOST.encrypt", "ravelin", bench::patternEncrypt<clsGost>, kGostKey);
        add("GOST.encrypt", "cryptopp", cryptoPpCbc<CryptoPP::GOST, true>, kGostKey);
#if RAVELIN_BENCH_BOTAN
        add("GOST.encrypt", "botan", botanCbc<kBotanGost, true>, kGostKey);
#endif
        add("GOST.decrypt", "ravelin", bench::patternDecrypt<clsGost>, kGostKey);
        add("GOST.decrypt", "cryptopp", cryptoPpCbc<CryptoPP::GOST, false>, kGostKey);
#if RAVELIN_BENCH_BOTAN
        add("GOST.decrypt", "botan", botanCbc<kBotanGost, false>, kGostKey);
#endif
        add("Skipjack.encrypt", "ravelin", bench::patternEncrypt<clsSkipjack>, kSkipjackKey);
        add("Skipjack.encrypt", "cryptopp", cryptoPpCbc<CryptoPP::SKIPJACK, true>, kSkipjackKey);
        add("Skipjack.decrypt", "ravelin", bench::patternDecrypt<clsSkipjack>, kSkipjackKey);
        add("Skipjack.decrypt", "cryptopp", cryptoPpCbc<CryptoPP::SKIPJACK, false>, kSkipjackKey);
    }
    return true;
}();

}  // namespace
