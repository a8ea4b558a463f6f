// DS2, Rijndael-256 and Serpent-256 beside the packaged references, in one run, as ratios: the
// block work of each cipher over a buffer (ECB), and the published operations around it. Serpent
// also beside Botan's, when the build found it.
#include <benchmark/benchmark.h>
#include <mcrypt.h>
#include <nettle/serpent.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BotanReference.h"
#include "cipher/stream/clsDS2.h"
#include "cipher/wide/clsRijndael.h"
#include "cipher/wide/clsSerpent.h"

namespace {

// A whole number of blocks for both block ciphers: 65536 of Serpent's 16 bytes, 32768 of
// Rijndael's 32. The block counts and the mcrypt calls rely on this.
constexpr std::size_t kBufferSize = 1 << 20;

// A linear congruential generator with a fixed seed, so each call gives the same sequence and a
// shorter result is a prefix of a longer one: sampleBytes(16) equals the first half of kKey.
std::vector<std::uint8_t> sampleBytes(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    std::uint32_t x = 0x12345678;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after very short
        // periods.
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

const std::vector<std::uint8_t> kKey = sampleBytes(32);

// Passes one buffer to body again and again, so each iteration gets what the last one left. The
// rate assumes kBufferSize bytes per iteration; a body that may change the length has to restore
// it itself.
template <class Body>
void runOverBuffer(benchmark::State& state, Body body) {
    auto data = sampleBytes(kBufferSize);
    for (auto _ : state) {
        body(data);
        benchmark::DoNotOptimize(data.data());
        // Makes the compiler treat the buffer's writes as observed, so none can be dropped or
        // moved out of the loop.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

// --- Serpent-256 ---

void Serpent_Ours_Encrypt(benchmark::State& state) {
    // The key schedule is built before the loop, here and in the reference versions, so only the
    // block work is timed.
    const ravelin::serpent::Cipher cipher(std::span<const std::uint8_t, 32>(kKey.data(), 32));
    runOverBuffer(state, [&](auto& d) { cipher.encryptBlocks(d.data(), d.size() / 16); });
}
void Serpent_Ours_Decrypt(benchmark::State& state) {
    const ravelin::serpent::Cipher cipher(std::span<const std::uint8_t, 32>(kKey.data(), 32));
    runOverBuffer(state, [&](auto& d) { cipher.decryptBlocks(d.data(), d.size() / 16); });
}
void Serpent_Nettle_Encrypt(benchmark::State& state) {
    serpent_ctx ctx;
    serpent256_set_key(&ctx, kKey.data());
    runOverBuffer(state, [&](auto& d) { serpent_encrypt(&ctx, d.size(), d.data(), d.data()); });
}
void Serpent_Nettle_Decrypt(benchmark::State& state) {
    serpent_ctx ctx;
    serpent256_set_key(&ctx, kKey.data());
    runOverBuffer(state, [&](auto& d) { serpent_decrypt(&ctx, d.size(), d.data(), d.data()); });
}
// The published operations, with a Progress event and a yield after every block.
#if RAVELIN_BENCH_BOTAN
void Serpent_Botan_Encrypt(benchmark::State& state) {
    bench::botan::Blocks serpent("Serpent", kKey, true);
    runOverBuffer(state, [&](auto& d) { serpent.run(d.data(), d.size()); });
}
void Serpent_Botan_Decrypt(benchmark::State& state) {
    bench::botan::Blocks serpent("Serpent", kKey, false);
    runOverBuffer(state, [&](auto& d) { serpent.run(d.data(), d.size()); });
}
#endif

void Serpent_Class_EncryptString(benchmark::State& state) {
    ravelin::clsSerpent serpent;
    // One byte per character is counted for the rate, so kBufferSize characters stand for
    // kBufferSize bytes; the Rijndael text below is counted at two.
    const std::u16string text(kBufferSize, u'a');
    const std::u16string key = u"benchmark key";
    for (auto _ : state) benchmark::DoNotOptimize(serpent.EncryptString(text, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}
void Serpent_Class_DecryptString(benchmark::State& state) {
    ravelin::clsSerpent serpent;
    const std::u16string key = u"benchmark key";
    // Text is left as it is when it is not hexadecimal.
    std::u16string cipherText = serpent.EncryptString(std::u16string(kBufferSize, u'a'), key);
    // The rate counts the plaintext's size, not the length of the ciphertext string, which keeps
    // it comparable with encryption.
    for (auto _ : state) benchmark::DoNotOptimize(serpent.DecryptString(cipherText, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

// --- Rijndael, 256-bit block and key ---

void Rijndael_Ours_Encrypt(benchmark::State& state) {
    const ravelin::rijndael::Cipher cipher(std::span<const std::uint8_t, 32>(kKey.data(), 32));
    runOverBuffer(state, [&](auto& d) { cipher.encryptBlocks(d.data(), d.size() / 32); });
}
void Rijndael_Ours_Decrypt(benchmark::State& state) {
    const ravelin::rijndael::Cipher cipher(std::span<const std::uint8_t, 32>(kKey.data(), 32));
    runOverBuffer(state, [&](auto& d) { cipher.decryptBlocks(d.data(), d.size() / 32); });
}

// The caller owns the handle and must call mcrypt_generic_deinit and then mcrypt_module_close. In
// mcrypt's naming the 256 is the block size; the key length is the separate 32 below.
MCRYPT openMcrypt() {
    MCRYPT td = mcrypt_module_open(const_cast<char*>("rijndael-256"), nullptr,
                                   const_cast<char*>("ecb"), nullptr);
    // A copy, because mcrypt_generic_init takes the key through a non-const pointer.
    auto key = kKey;
    mcrypt_generic_init(td, key.data(), 32, nullptr);
    return td;
}
void Rijndael_Mcrypt_Encrypt(benchmark::State& state) {
    MCRYPT td = openMcrypt();
    runOverBuffer(state,
                  [&](auto& d) { mcrypt_generic(td, d.data(), static_cast<int>(d.size())); });
    mcrypt_generic_deinit(td);
    mcrypt_module_close(td);
}
void Rijndael_Mcrypt_Decrypt(benchmark::State& state) {
    MCRYPT td = openMcrypt();
    runOverBuffer(state,
                  [&](auto& d) { mdecrypt_generic(td, d.data(), static_cast<int>(d.size())); });
    mcrypt_generic_deinit(td);
    mcrypt_module_close(td);
}
void Rijndael_Class_EncryptString(benchmark::State& state) {
    ravelin::clsRijndael rijndael;
    const std::u16string text(kBufferSize / 2, u'a');  // kBufferSize bytes of payload
    for (auto _ : state) benchmark::DoNotOptimize(rijndael.EncryptString(text, u"benchmark key"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}
void Rijndael_Class_DecryptString(benchmark::State& state) {
    ravelin::clsRijndael rijndael;
    const std::u16string key = u"benchmark key";
    // Encrypted once, with the hexadecimal flag set; DecryptString below must be given the same
    // flag to read the digits.
    const std::u16string digits =
        rijndael.EncryptString(std::u16string(kBufferSize / 2, u'a'), key, true);
    for (auto _ : state) {
        // The copy is made inside the timed loop and counts towards the figure.
        std::u16string text = digits;  // read as hexadecimal, so left as it is
        benchmark::DoNotOptimize(rijndael.DecryptString(text, key, true));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

// --- DS2 (no reference exists) ---

void DS2_Class_EncryptByte(benchmark::State& state) {
    ravelin::clsDS2 ds2;
    auto key = sampleBytes(16);
    runOverBuffer(state, [&](auto& d) {
        // Restores the length in case the previous call changed it, so each iteration starts with
        // kBufferSize bytes. The contents remain whatever that call produced.
        d.resize(kBufferSize);
        ds2.EncryptByte(d, key);
    });
}
void DS2_Class_DecryptByte(benchmark::State& state) {
    ravelin::clsDS2 ds2;
    auto key = sampleBytes(16);
    runOverBuffer(state, [&](auto& d) {
        d.resize(kBufferSize);
        ds2.DecryptByte(d, key);
    });
}

// The macro takes the benchmark's name from the function's, and RatioReporter finds its figures by
// those names. Renaming a function without changing the reporter's strings makes its ratio line
// disappear without an error.
BENCHMARK(Serpent_Ours_Encrypt);
BENCHMARK(Serpent_Nettle_Encrypt);
#if RAVELIN_BENCH_BOTAN
BENCHMARK(Serpent_Botan_Encrypt);
#endif
BENCHMARK(Serpent_Class_EncryptString);
BENCHMARK(Serpent_Ours_Decrypt);
BENCHMARK(Serpent_Nettle_Decrypt);
#if RAVELIN_BENCH_BOTAN
BENCHMARK(Serpent_Botan_Decrypt);
#endif
BENCHMARK(Serpent_Class_DecryptString);
BENCHMARK(Rijndael_Ours_Encrypt);
BENCHMARK(Rijndael_Mcrypt_Encrypt);
BENCHMARK(Rijndael_Class_EncryptString);
BENCHMARK(Rijndael_Ours_Decrypt);
BENCHMARK(Rijndael_Mcrypt_Decrypt);
// The streamed byte operations (what `ravelin` runs for "-" and DS2's file operations are made
// of): all sixteen passes in one sweep over a file of several pieces, into a sink that drops
// the result, beside the byte operations on a buffer of the same size.
constexpr std::size_t kStreamSize = 16u << 20;

// Ignores both the position and the bytes, so the streamed figures carry the cost of reading and
// transforming but not of writing.
class Dropped final : public ravelin::ResultSink {
public:
    void write(std::uint64_t, std::span<const std::uint8_t>) override {}
};

// The file is written once per process and shared by both stream benchmarks. Its name is fixed, so
// a later run overwrites it instead of adding another.
const std::filesystem::path& streamSource() {
    static const std::filesystem::path path = [] {
        const char* folder = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset, as it would otherwise give a path relative to the
        // working directory.
        std::filesystem::path file =
            std::filesystem::path(folder && *folder ? folder : "/tmp") / "bench-ds2-stream";
        const auto data = sampleBytes(kStreamSize);
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        return file;
    }();
    return path;
}

// One clsDS2 object serves all iterations. The operation is a generic lambda that receives the
// object, the source path and the sink, so encryption and decryption differ only in the method
// they call.
template <class Operation>
void overStream(benchmark::State& state, Operation operation) {
    ravelin::clsDS2 ds2;
    Dropped dropped;
    for (auto _ : state) operation(ds2, streamSource(), dropped);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamSize));
}
void DS2_Stream_Encrypt(benchmark::State& state) {
    overStream(state, [](auto& ds2, const auto& file, auto& sink) {
        ds2.encryptStream(file, u"benchmark key", sink);
    });
}
void DS2_Stream_Decrypt(benchmark::State& state) {
    overStream(state, [](auto& ds2, const auto& file, auto& sink) {
        ds2.decryptStream(file, u"benchmark key", sink);
    });
}
// Has its own loop because runOverBuffer is tied to kBufferSize, while this must match the
// stream's 16 MiB for the ratio between them to mean anything.
template <bool Encrypt>
void DS2_Bytes(benchmark::State& state) {
    ravelin::clsDS2 ds2;
    auto key = sampleBytes(16);
    auto data = sampleBytes(kStreamSize);
    for (auto _ : state) {
        data.resize(kStreamSize);
        Encrypt ? ds2.EncryptByte(data, key) : ds2.DecryptByte(data, key);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamSize));
}
// A plain function gives the benchmark the name the reporter looks up, "DS2_Bytes_Encrypt";
// registering the template directly would name it after its template argument.
void DS2_Bytes_Encrypt(benchmark::State& state) {
    DS2_Bytes<true>(state);
}
void DS2_Bytes_Decrypt(benchmark::State& state) {
    DS2_Bytes<false>(state);
}

BENCHMARK(Rijndael_Class_DecryptString);
BENCHMARK(DS2_Class_EncryptByte);
BENCHMARK(DS2_Class_DecryptByte);
// The unit changes only how times are displayed; the ratios come from bytes per second and are
// unaffected.
BENCHMARK(DS2_Bytes_Encrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(DS2_Stream_Encrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(DS2_Bytes_Decrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(DS2_Stream_Decrypt)->Unit(benchmark::kMillisecond);

// Prints, after the usual table, each of ours against its reference as a ratio of throughputs
// (of the medians when run with --benchmark_repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Collects the rates first and then hands the runs on, so the usual table still appears.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            // A run without a throughput, such as one that was skipped with an error, leaves no
            // entry and so produces no ratio.
            if (it == run.counters.end()) continue;
            // Keeps the first repetition only; a median, when there is one, replaces it below.
            // With repetitions at 900, 1000 and 1100 MB/s the entry is first 900 and ends as 1000.
            if (run.run_type == Run::RT_Iteration && !rates_.count(run.run_name.function_name)) {
                rates_[run.run_name.function_name] = it->second;
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                rates_[run.run_name.function_name] = it->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Runs once after the last benchmark, when the rates of both sides of each pair are known.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio to the reference (throughput, higher is better)\n");
        const char* pairs[][2] = {
            {"Serpent_Ours_Encrypt", "Serpent_Nettle_Encrypt"},
            {"Serpent_Ours_Encrypt", "Serpent_Botan_Encrypt"},
            {"Serpent_Class_EncryptString", "Serpent_Nettle_Encrypt"},
            {"Serpent_Ours_Decrypt", "Serpent_Nettle_Decrypt"},
            {"Serpent_Ours_Decrypt", "Serpent_Botan_Decrypt"},
            {"Serpent_Class_DecryptString", "Serpent_Nettle_Decrypt"},
            {"Rijndael_Ours_Encrypt", "Rijndael_Mcrypt_Encrypt"},
            {"Rijndael_Class_EncryptString", "Rijndael_Mcrypt_Encrypt"},
            {"Rijndael_Ours_Decrypt", "Rijndael_Mcrypt_Decrypt"},
            {"Rijndael_Class_DecryptString", "Rijndael_Mcrypt_Decrypt"},
        };
        for (const auto& [ours, reference] : pairs) {
            // Both names are checked because a filter or a build without Botan leaves some out,
            // and operator[] would insert a rate of zero for them. Ours at 300 MB/s against 200
            // prints 1.50x.
            if (rates_.count(ours) && rates_.count(reference)) {
                std::printf("  %-30s / %-24s %5.2fx\n", ours, reference,
                            rates_[ours] / rates_[reference]);
            }
        }
        for (const char* name : {"DS2_Class_EncryptByte", "DS2_Class_DecryptByte"}) {
            // DS2 has nothing to be divided by, so its rate is printed as such, in decimal
            // megabytes: 104857600 bytes per second shows as 104.9 MB/s.
            if (rates_.count(name)) std::printf("  %-30s %8.1f MB/s\n", name, rates_[name] / 1e6);
        }
        for (const char* direction : {"Encrypt", "Decrypt"}) {
            // Puts the names together as the benchmarks are registered. The ratio is stream over
            // buffer, so below 1.00x streaming is the slower way.
            const std::string stream = std::string("DS2_Stream_") + direction;
            const std::string bytes = std::string("DS2_Bytes_") + direction;
            if (rates_.count(stream) && rates_.count(bytes)) {
                std::printf("  %-30s / %-24s %5.2fx\n", stream.c_str(), bytes.c_str(),
                            rates_[stream] / rates_[bytes]);
            }
        }
    }

private:
    // Bytes per second by benchmark function name, filled by ReportRuns and read by Finalize.
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Passing the reporter replaces the default console output, which RatioReporter still produces
    // through its base class.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
