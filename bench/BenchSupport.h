#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What every benchmark executable shares: the buffers, the registration of one implementation
// of a comparison, and the summary printed after the run, which sets our figure beside each
// reference of the same comparison.
namespace bench {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMiB = std::size_t{1} << 20;
// The buffer sizes every throughput comparison runs on.
inline constexpr std::size_t kBufferSizes[] = {1 * kMiB, 64 * kMiB};

// The implementation the summary compares with the others of its comparison.
inline constexpr std::string_view kOurs = "ravelin";

// The same pseudo-random bytes for every implementation of a run; made once per size.
const Bytes& plaintext(std::size_t size);
std::string sizeName(std::size_t size);  // "1MiB"

enum class Measure {
    Throughput,   // bytes per second, from setBytes(); higher is better
    TimePerCall,  // microseconds per iteration; lower is better
};

// Registers the benchmark "<comparison>/<implementation>". Implementations of one comparison
// are set side by side in the summary, ours first.
benchmark::internal::Benchmark* add(const std::string& comparison,
                                    const std::string& implementation, Measure measure,
                                    std::function<void(benchmark::State&)> body);

// Times transform(buffer) on a fresh copy of input each iteration (the copy is not timed), for
// operations that change the buffer's length. The buffer has room for input.size() + slack from
// the start, as it has after the first iteration anyway, so that short runs count no
// reallocation.
template <class Transform>
void timeOnFreshCopies(benchmark::State& state, const Bytes& input, Transform&& transform,
                       std::size_t slack = 64) {
    Bytes buffer;
    buffer.reserve(input.size() + slack);
    for (auto _ : state) {
        state.PauseTiming();
        buffer = input;
        state.ResumeTiming();
        transform(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// Call at the end of a throughput benchmark that processed `size` bytes an iteration.
inline void setBytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}

// One of our pattern classes through its byte operations under a key, on a fresh copy of the
// input each time; decryption first checks that the round trip holds.
template <class Class>
void patternEncrypt(benchmark::State& state, std::size_t size, const std::u16string& key) {
    Class cipher;
    cipher.setKey(key);
    timeOnFreshCopies(state, plaintext(size), [&](Bytes& b) { cipher.EncryptByte(b); });
    setBytes(state, size);
}

template <class Class>
void patternDecrypt(benchmark::State& state, std::size_t size, const std::u16string& key) {
    Class cipher;
    cipher.setKey(key);
    Bytes frame = plaintext(size);
    cipher.EncryptByte(frame);
    Bytes check = frame;
    cipher.DecryptByte(check);
    if (check != plaintext(size)) state.SkipWithError("round trip failed");
    timeOnFreshCopies(state, frame, [&](Bytes& b) { cipher.DecryptByte(b); });
    setBytes(state, size);
}

}  // namespace bench
