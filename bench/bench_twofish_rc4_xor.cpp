// clsTwofish, clsRC4 and clsSimpleXOR through EncryptByte / DecryptByte on 64 MiB, beside
// reference implementations of the same algorithms in the same run (Botan's among them when the
// build found it). Each group prints, at the
// end, every reference's rate as a ratio to ours.
#include <benchmark/benchmark.h>
#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>
#include <gcrypt.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/twofish.h>
#include <openssl/rc4.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "BotanReference.h"
#include "cipher/stream/clsRC4.h"
#include "cipher/stream/clsSimpleXOR.h"
#include "cipher/wide/clsTwofish.h"
#include "platform/text/CodePage.h"

namespace {

using ravelin::ByteArray;

// A multiple of the 16-byte Twofish block, as the unpadded CBC references require. setRate assumes
// this size for every benchmark.
constexpr std::size_t kDataSize = 64u << 20;
// 32 characters of one byte each, hence a 256-bit key; the next one gives 128 bits for RC4.
const std::u16string kKey32 = u"0123456789abcdefghijklmnopqrstuv";
const std::u16string kKey16 = u"0123456789abcdef";

// Since 131 is odd, any 256 consecutive bytes within a 512-byte stretch take every value once. The
// shift term moves the pattern on by one each 512 bytes: index 0 gives 0, index 512 gives 67072 +
// 1, which is 1 as a byte.
ByteArray testData(std::size_t size = kDataSize) {
    ByteArray data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    return data;
}

// The references take raw bytes, so the key text goes through the code page conversion; for these
// ASCII keys that is one byte per character.
ByteArray keyBytes(const std::u16string& key) {
    return platform::text::toAnsi(key);
}

// kIsRate divides the total by the elapsed time: 10 iterations are 671 MB, which over 2 s gives
// 335.5 MB/s. The count is always kDataSize per iteration, so a decryption is rated by its
// plaintext even if its input is longer.
void setRate(benchmark::State& state) {
    const auto bytes = static_cast<double>(state.iterations()) * kDataSize;
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

// Runs transform on a fresh copy of input each iteration; the copy is not timed.
template <class F>
void timeOnCopies(benchmark::State& state, const ByteArray& input, F&& transform) {
    ByteArray work;
    // Leaves room for the transform to lengthen the buffer by up to 64 bytes without a
    // reallocation inside the timed part.
    work.reserve(input.size() + 64);
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        transform(work);
        benchmark::DoNotOptimize(work.data());
    }
    setRate(state);
}

// Twofish-256, CBC --------------------------------------------------------------------------

void twofishEncryptRavelin(benchmark::State& state) {
    ravelin::clsTwofish twofish;
    twofish.setKey(kKey32);
    timeOnCopies(state, testData(), [&](ByteArray& b) { twofish.EncryptByte(b); });
}

void twofishDecryptRavelin(benchmark::State& state) {
    ravelin::clsTwofish twofish;
    twofish.setKey(kKey32);
    // Our DecryptByte needs input that EncryptByte has made, so the frame is built once before
    // timing. The references run plain CBC without padding and can decrypt the test data directly.
    ByteArray frame = testData();
    twofish.EncryptByte(frame);
    timeOnCopies(state, frame, [&](ByteArray& b) { twofish.DecryptByte(b); });
}

template <bool Encrypt>
void twofishCryptopp(benchmark::State& state) {
    const ByteArray key = keyBytes(kKey32);
    const std::uint8_t iv[16] = {};
    using Mode = CryptoPP::CBC_Mode<CryptoPP::Twofish>;
    // The direction is chosen at compile time and the key schedule runs here, outside the timing;
    // each pass then only resets the chain to the IV.
    std::conditional_t<Encrypt, Mode::Encryption, Mode::Decryption> cbc(key.data(), key.size(), iv);
    timeOnCopies(state, testData(), [&](ByteArray& b) {
        cbc.Resynchronize(iv);
        cbc.ProcessData(b.data(), b.data(), b.size());
    });
}

template <bool Encrypt>
void twofishNettle(benchmark::State& state) {
    const ByteArray key = keyBytes(kKey32);
    twofish_ctx ctx;
    twofish_set_key(&ctx, key.size(), key.data());
    timeOnCopies(state, testData(), [&](ByteArray& b) {
        std::uint8_t iv[16] = {};
        if constexpr (Encrypt) {
            cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_encrypt), 16, iv,
                        b.size(), b.data(), b.data());
        } else {
            cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_decrypt), 16, iv,
                        b.size(), b.data(), b.data());
        }
    });
}

#if RAVELIN_BENCH_BOTAN
template <bool Encrypt>
void twofishBotan(benchmark::State& state) {
    bench::botan::Cbc cbc("Twofish/CBC/NoPadding", keyBytes(kKey32), Encrypt);
    timeOnCopies(state, testData(), [&](ByteArray& b) { cbc.run(b.data(), b.size()); });
}
#endif

// Owns a libgcrypt handle for the length of one benchmark. Both calls return nonzero on failure,
// and the short circuit keeps setkey from running on a handle that was never opened. It must not
// be copied, as each copy would close the same handle.
struct Gcrypt {
    Gcrypt(int algorithm, int mode, const ByteArray& key) {
        if (gcry_cipher_open(&handle, algorithm, mode, 0) ||
            gcry_cipher_setkey(handle, key.data(), key.size())) {
            throw std::runtime_error("libgcrypt cipher setup failed");
        }
    }
    ~Gcrypt() { gcry_cipher_close(handle); }
    gcry_cipher_hd_t handle;
};

template <bool Encrypt>
void twofishGcrypt(benchmark::State& state) {
    Gcrypt cipher(GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, keyBytes(kKey32));
    const std::uint8_t iv[16] = {};
    timeOnCopies(state, testData(), [&](ByteArray& b) {
        // Encryption leaves the chaining value in the handle, so the IV is set again for each
        // pass. A null input with length 0 tells libgcrypt to work in place on the output buffer.
        gcry_cipher_setiv(cipher.handle, iv, sizeof iv);
        if constexpr (Encrypt)
            gcry_cipher_encrypt(cipher.handle, b.data(), b.size(), nullptr, 0);
        else
            gcry_cipher_decrypt(cipher.handle, b.data(), b.size(), nullptr, 0);
    });
}

// RC4 ---------------------------------------------------------------------------------------
// A stream cipher transforms in place without growing, so the same buffer is used throughout.

template <class F>
void timeInPlace(benchmark::State& state, F&& transform) {
    ByteArray work = testData();
    for (auto _ : state) {
        transform(work);
        benchmark::DoNotOptimize(work.data());
    }
    setRate(state);
}

void rc4Ravelin(benchmark::State& state) {
    ravelin::clsRC4 rc4;
    rc4.setKey(kKey16);
    timeInPlace(state, [&](ByteArray& b) { rc4.EncryptByte(b); });
}

void rc4Nettle(benchmark::State& state) {
    const ByteArray key = keyBytes(kKey16);
    // arcfour_crypt advances the state, so the key is set again to start each pass at the
    // beginning of the keystream. The setup is timed too, but its 256 steps vanish beside 64 MiB.
    timeInPlace(state, [&](ByteArray& b) {
        arcfour_ctx ctx;
        arcfour_set_key(&ctx, key.size(), key.data());
        arcfour_crypt(&ctx, b.size(), b.data(), b.data());
    });
}

void rc4OpenSsl(benchmark::State& state) {
    const ByteArray key = keyBytes(kKey16);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    timeInPlace(state, [&](ByteArray& b) {
        RC4_KEY k;
        RC4_set_key(&k, static_cast<int>(key.size()), key.data());
        RC4(&k, b.size(), b.data(), b.data());
    });
#pragma GCC diagnostic pop
}

#if RAVELIN_BENCH_BOTAN
void rc4Botan(benchmark::State& state) {
    bench::botan::Stream rc4("RC4", keyBytes(kKey16));
    timeInPlace(state, [&](ByteArray& b) { rc4.run(b.data(), b.size()); });
}
#endif

void rc4Gcrypt(benchmark::State& state) {
    Gcrypt cipher(GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, keyBytes(kKey16));
    timeInPlace(state, [&](ByteArray& b) {
        // Returns the handle to its state just after setkey, which restarts the keystream without
        // another key schedule.
        gcry_cipher_reset(cipher.handle);
        gcry_cipher_encrypt(cipher.handle, b.data(), b.size(), nullptr, 0);
    });
}

// Repeating-key XOR -------------------------------------------------------------------------

void xorRavelin(benchmark::State& state, const std::u16string& key) {
    ravelin::clsSimpleXOR x;
    x.setKey(key);
    timeInPlace(state, [&](ByteArray& b) { x.EncryptByte(b); });
}

// The obvious loop: one byte at a time, the key position by a modulo.
void xorByteLoop(benchmark::State& state, const std::u16string& key) {
    const ByteArray k = keyBytes(key);
    timeInPlace(state, [&](ByteArray& b) {
        const std::size_t n = k.size();
        // Hides the value of n from the optimizer, so the modulo stays a real division by a
        // run-time length. The key must not be empty, since n is the divisor.
        benchmark::DoNotOptimize(n);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] ^= k[i % n];
    });
}

// Thirteen bytes, so the key never lines up with a machine word or vector and the modulo cannot be
// reduced to a bit mask.
const std::u16string kXorKey = u"a 13-char key";

void registerAll() {
    auto add = [](const char* name, void (*f)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, f)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("twofish256_cbc_encrypt/ravelin", twofishEncryptRavelin);
    add("twofish256_cbc_encrypt/cryptopp", twofishCryptopp<true>);
    add("twofish256_cbc_encrypt/nettle", twofishNettle<true>);
    add("twofish256_cbc_encrypt/libgcrypt", twofishGcrypt<true>);
#if RAVELIN_BENCH_BOTAN
    add("twofish256_cbc_encrypt/botan", twofishBotan<true>);
#endif
    add("twofish256_cbc_decrypt/ravelin", twofishDecryptRavelin);
    add("twofish256_cbc_decrypt/cryptopp", twofishCryptopp<false>);
    add("twofish256_cbc_decrypt/nettle", twofishNettle<false>);
    add("twofish256_cbc_decrypt/libgcrypt", twofishGcrypt<false>);
#if RAVELIN_BENCH_BOTAN
    add("twofish256_cbc_decrypt/botan", twofishBotan<false>);
#endif
    add("rc4/ravelin", rc4Ravelin);
    add("rc4/nettle", rc4Nettle);
    add("rc4/openssl", rc4OpenSsl);
    add("rc4/libgcrypt", rc4Gcrypt);
#if RAVELIN_BENCH_BOTAN
    add("rc4/botan", rc4Botan);
#endif
    benchmark::RegisterBenchmark("xor/ravelin", xorRavelin, kXorKey)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("xor/byte_loop_modulo", xorByteLoop, kXorKey)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Prints the usual table, then for each group (the name before '/') the references' rates as
// ratios of ours.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Passes over failed runs and the aggregates, such as mean and median, that
            // repetitions add.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            // function_name is the registered name alone. Suffixes such as "/real_time" are kept
            // in other fields, so the only slash found is the one between group and
            // implementation.
            const std::string& name = run.run_name.function_name;
            const auto slash = name.find('/');
            const auto rate = run.counters.find("MB/s");
            if (slash == std::string::npos || rate == run.counters.end()) continue;
            // With repetitions, the best one: the machine's noise only ever slows a run down.
            double& best = rates_[name.substr(0, slash)][name.substr(slash + 1)];
            best = std::max(best, rate->second.value);
        }
    }
    // Runs once after all benchmarks, when rates_ is complete. A ratio above 1 means ours is
    // faster: 300 against 200 MB/s prints 1.50x. A group whose own run was filtered out has no
    // base and is left out.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratios (ravelin / reference, MB/s)\n");
        for (const auto& [group, impls] : rates_) {
            const auto ours = impls.find("ravelin");
            if (ours == impls.end()) continue;
            std::printf("%-24s ravelin %8.1f", group.c_str(), ours->second);
            for (const auto& [impl, rate] : impls) {
                if (impl != "ravelin")
                    std::printf("   %s %.1f (%.2fx)", impl.c_str(), rate, ours->second / rate);
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    // Kernels on one core: large decryptions would otherwise spread over the machine's threads.
    ::setenv("RAVELIN_THREADS", "1", 0);
    // This call also initializes libgcrypt, so it has to come before any other use of it. It
    // returns null when the library at run time is older than the header compiled against.
    if (!gcry_check_version(GCRYPT_VERSION)) return 1;
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    registerAll();
    benchmark::Initialize(&argc, argv);
    // Passed in place of the default reporter; as a ConsoleReporter it still prints the normal
    // table before the ratios.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
