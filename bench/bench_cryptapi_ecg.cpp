// clsCryptAPI beside the bare libcrypto calls it stands on (clsECG's draws: bench_ecg).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "cipher/service/clsCryptAPI.h"
#include "platform/text/CodePage.h"

namespace {

// 67108864 bytes, large enough that the per-call setup of key and context hardly shows in the bulk
// figures.
constexpr std::size_t kBulkBytes = 64u << 20;
const std::u16string kShortText = u"The quick brown fox";
const std::u16string kPassword = u"secret";

// MD5 and RC4 fetched once, as the service does; what every call then costs at the least.
struct Reference {
    // Both algorithms come from a library context of their own, so the default context is not
    // touched. RC4 needs the legacy provider, MD5 the default one. Nothing is freed: the single
    // instance lives as long as the process.
    Reference() {
        context = OSSL_LIB_CTX_new();
        OSSL_PROVIDER_load(context, "default");
        OSSL_PROVIDER_load(context, "legacy");
        md5 = EVP_MD_fetch(context, "MD5", nullptr);
        rc4 = EVP_CIPHER_fetch(context, "RC4", nullptr);
    }
    OSSL_LIB_CTX* context;
    EVP_MD* md5;
    EVP_CIPHER* rc4;
};
const Reference& reference() {
    // Built on first use. A benchmark whose first call to it falls inside the timing loop pays for
    // the fetches in that one iteration.
    static const Reference r;
    return r;
}

// Encrypts and decrypts alike, since RC4 XORs a keystream into the data. The context is new on
// each call, so the keystream starts from its beginning every time.
void rc4InPlace(const std::array<unsigned char, 16>& key, unsigned char* data, std::size_t size) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(c, reference().rc4, key.data(), nullptr, nullptr);
    for (std::size_t done = 0; done < size;) {
        // EVP lengths are ints, so large data goes in pieces of at most 1 GiB; 2.5 GiB would take
        // three. The cipher state carries over between pieces, which makes the result the same as
        // in one call.
        const int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1u << 30));
        int out = 0;
        EVP_EncryptUpdate(c, data + done, &out, data + done, chunk);
        done += static_cast<std::size_t>(chunk);
    }
    EVP_CIPHER_CTX_free(c);
}

// Only the first 5 of the 16 MD5 bytes enter the key; the other 11 stay zero, yet RC4 is keyed
// with all 16.
std::array<unsigned char, 16> sessionKey(const std::string& password) {
    unsigned char hash[16];
    unsigned int size = 0;
    EVP_MD_CTX* m = EVP_MD_CTX_new();
    EVP_DigestInit_ex2(m, reference().md5, nullptr);
    EVP_DigestUpdate(m, password.data(), password.size());
    EVP_DigestFinal_ex(m, hash, &size);
    EVP_MD_CTX_free(m);
    std::array<unsigned char, 16> key{};
    std::copy_n(hash, 5, key.begin());
    return key;
}

void BareServiceCallsShort(benchmark::State& state) {
    std::string text = "The quick brown fox";
    for (auto _ : state) {
        // The key is derived inside the loop, so hashing is part of the figure. The same key is
        // applied in place each time, so the text alternates between plaintext and ciphertext.
        rc4InPlace(sessionKey("secret"), reinterpret_cast<unsigned char*>(text.data()),
                   text.size());
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BareServiceCallsShort);

void CryptApiEncryptStringShort(benchmark::State& state) {
    ravelin::clsCryptAPI api;
    api.setKey(kPassword);
    for (auto _ : state) benchmark::DoNotOptimize(api.EncryptString(kShortText));
}
BENCHMARK(CryptApiEncryptStringShort);

void OpenSslRc4Bulk(benchmark::State& state) {
    std::vector<unsigned char> data(kBulkBytes, 0x5A);
    // Derived once outside the loop, as one hash would not register beside 64 MiB of RC4.
    const auto key = sessionKey("secret");
    for (auto _ : state) {
        rc4InPlace(key, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
}
BENCHMARK(OpenSslRc4Bulk)->Unit(benchmark::kMillisecond);

void CryptApiEncryptByteBulk(benchmark::State& state) {
    ravelin::clsCryptAPI api;
    ravelin::ByteArray data(kBulkBytes, 0x5A);
    for (auto _ : state) {
        api.EncryptByte(data, kPassword);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
}
BENCHMARK(CryptApiEncryptByteBulk)->Unit(benchmark::kMillisecond);

// Texts pay for their two trips through the code page on top of the cipher.
void CryptApiEncryptStringBulk(benchmark::State& state) {
    ravelin::clsCryptAPI api;
    // Counted below as one byte per character, although in memory each UTF-16 character takes two:
    // 64 MiB reported for 128 MiB of text.
    const std::u16string text(kBulkBytes, u'Z');
    for (auto _ : state) benchmark::DoNotOptimize(api.EncryptString(text, kPassword));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
}
BENCHMARK(CryptApiEncryptStringBulk)->Unit(benchmark::kMillisecond);

}  // namespace

// The key container goes to a data folder of the run's own, not the user's.
int main(int argc, char** argv) {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // creates. The variable must be set before any benchmark body constructs clsCryptAPI; the
    // static registrations only record functions, so doing it here is early enough.
    char folder[] = "/tmp/bench-cryptapi-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    ::setenv("XDG_DATA_HOME", folder, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // After the run, when the benchmark bodies and the objects local to them are gone.
    std::filesystem::remove_all(folder);
    return 0;
}
