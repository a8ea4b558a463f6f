// clsDES, clsGost and clsSkipjack through EncryptByte / DecryptByte on 64 MiB, beside standard CBC
// of the same block cipher in the same run: DES in nettle, OpenSSL (legacy provider) and Crypto++;
// GOST and Skipjack in Crypto++, as nettle and OpenSSL have neither. Ours also builds and takes
// apart the frame (a move of the payload each way) and runs the progress schedule; the figures
// include that. At the end each group prints our rate against each reference and the fastest.
#include <benchmark/benchmark.h>
#include <cryptopp/des.h>
#include <cryptopp/gost.h>
#include <cryptopp/modes.h>
#include <cryptopp/skipjack.h>
#include <nettle/cbc.h>
#include <nettle/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cipher/block64/clsDES.h"
#include "cipher/block64/clsGost.h"
#include "cipher/block64/clsSkipjack.h"
#include "platform/text/CodePage.h"

namespace {

using ravelin::ByteArray;

constexpr std::size_t kDataSize = 64u << 20;
// Each cipher takes the key length it has: DES 8 bytes, Skipjack 10 (our class's standard case),
// GOST 32.
const std::u16string kDesKey = u"Ravelin!";
const std::u16string kSkipjackKey = u"Skipjack10";
const std::u16string kGostKey = u"0123456789abcdefghijklmnopqrstuv";
const std::uint8_t kZeroIv[8] = {};

const ByteArray& testData() {
    static const ByteArray data = [] {
        ByteArray d(kDataSize);
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
        return d;
    }();
    return data;
}

// Runs transform on a fresh copy of input each iteration; the copy is not timed.
template <class F>
void timeOnCopies(benchmark::State& state, const ByteArray& input, F&& transform) {
    ByteArray work;
    work.reserve(input.size() + 64);
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        transform(work);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["MB/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(kDataSize) / 1e6,
        benchmark::Counter::kIsRate);
}

template <class Class>
void oursEncrypt(benchmark::State& state, const std::u16string& key) {
    Class cipher;
    cipher.setKey(key);
    timeOnCopies(state, testData(), [&](ByteArray& b) { cipher.EncryptByte(b); });
}

template <class Class>
void oursDecrypt(benchmark::State& state, const std::u16string& key) {
    Class cipher;
    cipher.setKey(key);
    ByteArray frame = testData();
    cipher.EncryptByte(frame);
    ByteArray last;
    timeOnCopies(state, frame, [&](ByteArray& b) {
        cipher.DecryptByte(b);
        last.swap(b);
    });
    if (last != testData()) state.SkipWithError("round trip failed");
}

template <class Cipher, bool Encrypt>
void cryptoPpCbc(benchmark::State& state, const std::u16string& key) {
    const ByteArray k = platform::text::toAnsi(key);
    using Mode = CryptoPP::CBC_Mode<Cipher>;
    std::conditional_t<Encrypt, typename Mode::Encryption, typename Mode::Decryption> cbc(
        k.data(), k.size(), kZeroIv);
    timeOnCopies(state, testData(), [&](ByteArray& b) {
        cbc.Resynchronize(kZeroIv);
        cbc.ProcessData(b.data(), b.data(), b.size());
    });
}

template <bool Encrypt>
void nettleDes(benchmark::State& state, const std::u16string& key) {
    const ByteArray k = platform::text::toAnsi(key);
    des_ctx ctx;
    des_set_key(&ctx, k.data());
    timeOnCopies(state, testData(), [&](ByteArray& b) {
        std::uint8_t iv[8] = {};
        if constexpr (Encrypt) {
            cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_encrypt), DES_BLOCK_SIZE,
                        iv, b.size(), b.data(), b.data());
        } else {
            cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_decrypt), DES_BLOCK_SIZE,
                        iv, b.size(), b.data(), b.data());
        }
    });
}

// OpenSSL 3 keeps DES in its legacy provider.
template <bool Encrypt>
void openSslDes(benchmark::State& state, const std::u16string& key) {
    static const bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                               OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    EVP_CIPHER* cipher = loaded ? EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr) : nullptr;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!cipher || !ctx) {
        state.SkipWithError("OpenSSL DES-CBC not available");
        EVP_CIPHER_CTX_free(ctx);
        return;
    }
    const ByteArray k = platform::text::toAnsi(key);
    EVP_CipherInit_ex2(ctx, cipher, k.data(), kZeroIv, Encrypt ? 1 : 0, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    timeOnCopies(state, testData(), [&](ByteArray& b) {
        EVP_CipherInit_ex2(ctx, nullptr, nullptr, kZeroIv, Encrypt ? 1 : 0, nullptr);
        int written = 0;
        EVP_CipherUpdate(ctx, b.data(), &written, b.data(), static_cast<int>(b.size()));
    });
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

void registerAll() {
    using ravelin::clsDES, ravelin::clsGost, ravelin::clsSkipjack;
    using Body = void (*)(benchmark::State&, const std::u16string&);
    auto add = [](const char* name, Body body, const std::u16string& key) {
        benchmark::RegisterBenchmark(name, body, key)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("des_cbc_encrypt/ravelin", oursEncrypt<clsDES>, kDesKey);
    add("des_cbc_encrypt/nettle", nettleDes<true>, kDesKey);
    add("des_cbc_encrypt/openssl", openSslDes<true>, kDesKey);
    add("des_cbc_encrypt/cryptopp", cryptoPpCbc<CryptoPP::DES, true>, kDesKey);
    add("des_cbc_decrypt/ravelin", oursDecrypt<clsDES>, kDesKey);
    add("des_cbc_decrypt/nettle", nettleDes<false>, kDesKey);
    add("des_cbc_decrypt/openssl", openSslDes<false>, kDesKey);
    add("des_cbc_decrypt/cryptopp", cryptoPpCbc<CryptoPP::DES, false>, kDesKey);
    add("gost_cbc_encrypt/ravelin", oursEncrypt<clsGost>, kGostKey);
    add("gost_cbc_encrypt/cryptopp", cryptoPpCbc<CryptoPP::GOST, true>, kGostKey);
    add("gost_cbc_decrypt/ravelin", oursDecrypt<clsGost>, kGostKey);
    add("gost_cbc_decrypt/cryptopp", cryptoPpCbc<CryptoPP::GOST, false>, kGostKey);
    add("skipjack_cbc_encrypt/ravelin", oursEncrypt<clsSkipjack>, kSkipjackKey);
    add("skipjack_cbc_encrypt/cryptopp", cryptoPpCbc<CryptoPP::SKIPJACK, true>, kSkipjackKey);
    add("skipjack_cbc_decrypt/ravelin", oursDecrypt<clsSkipjack>, kSkipjackKey);
    add("skipjack_cbc_decrypt/cryptopp", cryptoPpCbc<CryptoPP::SKIPJACK, false>, kSkipjackKey);
}

// The usual table, then per group (the name before '/') our rate against each reference and
// against the fastest of them. With repetitions each takes its best run, since noise on a shared
// machine only ever slows a run down.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const auto rate = run.counters.find("MB/s");
            const std::string& name = run.run_name.function_name;
            const auto slash = name.find('/');
            if (run.error_occurred || run.run_type != Run::RT_Iteration ||
                rate == run.counters.end() || slash == std::string::npos) {
                continue;
            }
            double& best = groups_[name.substr(0, slash)][name.substr(slash + 1)];
            best = std::max(best, rate->second.value);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nMB/s, and ravelin against each reference\n");
        for (const auto& [group, rates] : groups_) {
            const auto ours = rates.find("ravelin");
            if (ours == rates.end()) continue;
            std::printf("%-22s ravelin %6.1f", group.c_str(), ours->second);
            double fastest = 0;
            for (const auto& [impl, rate] : rates) {
                if (impl == "ravelin") continue;
                std::printf("  %s %.1f (%.2fx)", impl.c_str(), rate, ours->second / rate);
                fastest = std::max(fastest, rate);
            }
            if (fastest > 0) std::printf("  | vs fastest %.2fx", ours->second / fastest);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> groups_;
};

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
