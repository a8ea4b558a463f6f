// clsECG's draws beside the same recipe on the readings it took before (clocks, process counters,
// the process's status line and a thousand cycle-counter readings standing in for the windows),
// and beside the floor of its readings alone: one request to the kernel's random source a draw.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "BenchSupport.h"
#include "cipher/service/clsECG.h"
#include "platform/random/Generator.h"
#include "platform/random/SystemReadings.h"

namespace {

constexpr int kCharacters = 1000;

std::uint64_t cycleCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return static_cast<std::uint64_t>(t.tv_nsec);
#endif
}

// The readings the generator took before: counters of the process and the system, taken once a
// draw, and a thousand readings mixed from them and the cycle counter. Without a display, as
// here, the pointer was not asked for.
class FormerReadings {
public:
    struct Sums {
        double titleLengths = 0, cornerSum = 0;
    };

    static Sums thousandWindows() {
        FormerReadings r;
        r.take();
        Sums sums;
        for (std::size_t k = 1; k <= 1000; ++k) {
            const std::uint64_t cycles = cycleCounter();
            const std::uint32_t v = r.size_ ? r.values_[k % r.size_] : 0;
            const auto left = static_cast<std::int32_t>(cycles & 0xFFFF);
            const auto top = static_cast<std::int32_t>((cycles >> 16) & 0xFFFF);
            sums.titleLengths += static_cast<std::int32_t>((v ^ std::uint32_t(cycles)) & 0xFF);
            sums.cornerSum =
                sums.cornerSum + left + top + (left + (v & 0x7FFF)) + (top + ((v >> 15) & 0x7FFF));
        }
        return sums;
    }

private:
    void add(std::uint64_t value) {
        if (size_ < values_.size()) values_[size_++] = std::uint32_t(value ^ (value >> 32));
    }
    void take() {
        for (const clockid_t clock :
             {CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_MONOTONIC_RAW, CLOCK_BOOTTIME,
              CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID}) {
            timespec t{};
            ::clock_gettime(clock, &t);
            add(std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec));
        }
        rusage usage{};
        if (::getrusage(RUSAGE_SELF, &usage) == 0) {
            for (const long v :
                 {long(usage.ru_utime.tv_usec), long(usage.ru_stime.tv_usec), usage.ru_maxrss,
                  usage.ru_minflt, usage.ru_majflt, usage.ru_inblock, usage.ru_oublock,
                  usage.ru_nvcsw, usage.ru_nivcsw}) {
                add(static_cast<std::uint64_t>(v));
            }
        }
        char line[1024];
        const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? ::read(fd, line, sizeof line - 1) : -1;
        if (fd >= 0) ::close(fd);
        const std::string_view text(line, n > 0 ? std::size_t(n) : 0);
        const auto close = text.rfind(')');
        std::uint64_t value = 0;
        bool inNumber = false;
        for (std::size_t i = close == std::string_view::npos ? 0 : close + 1; i < text.size();
             ++i) {
            if (text[i] >= '0' && text[i] <= '9') {
                value = value * 10 + std::uint64_t(text[i] - '0');
                inNumber = true;
            } else if (inNumber) {
                add(value);
                value = 0;
                inNumber = false;
            }
        }
        add(cycleCounter());
    }

    std::array<std::uint32_t, 96> values_{};
    std::size_t size_ = 0;
};

// clsECG's RandomNumber step by step, on the former readings.
double formerRandomNumber(double lower, double upper) {
    namespace sys = platform::random;
    auto& generator = sys::threadGenerator();
    const std::int32_t t1 = sys::tickCount();
    generator.seed(ravelin::ecg::firstSeed(0, t1, 0));
    const auto n = static_cast<std::int64_t>(std::floor(double{generator.next()} * 1000000));
    const auto h = static_cast<double>(ravelin::ecg::textHash(std::to_string(n)));
    const auto windows = FormerReadings::thousandWindows();
    const double t2 = sys::tickCount(), t3 = sys::tickCount();
    generator.seed(t3 + windows.titleLengths + windows.cornerSum);
    const double m = std::floor(double{generator.next()} * 9999999999.0) + 1;
    std::array<std::uint8_t, 16> identifier{};
    if (::getrandom(identifier.data(), identifier.size(), 0) < 0) return 0;
    const double g = ravelin::ecg::identifierNumber(identifier);
    generator.seed(g + h + lower + upper + windows.titleLengths + t2 + m + windows.cornerSum);
    return lower + std::floor(double{generator.next()} * (upper - lower + 1));
}

const bool registered = [] {
    using bench::Measure;
    const std::string comparison = "RandomString " + std::to_string(kCharacters) + " chars";
    bench::add(comparison, std::string(bench::kOurs), Measure::TimePerCall,
               [](benchmark::State& state) {
                   ravelin::clsECG ecg;
                   for (auto _ : state) benchmark::DoNotOptimize(ecg.RandomString(kCharacters));
               });
    bench::add(comparison, "former-readings", Measure::TimePerCall, [](benchmark::State& state) {
        std::u16string text;
        for (auto _ : state) {
            text.clear();
            for (int i = 0; i < kCharacters; ++i)
                text.push_back(static_cast<char16_t>(formerRandomNumber(1, 255)));
            benchmark::DoNotOptimize(text.data());
        }
    });
    // What is left to gain: the readings' one request alone, a character at a time.
    bench::add(comparison, "readings-alone", Measure::TimePerCall, [](benchmark::State& state) {
        platform::random::DrawReadings readings;
        for (auto _ : state) {
            for (int i = 0; i < kCharacters; ++i) platform::random::readForDraw(readings);
            benchmark::DoNotOptimize(&readings);
        }
    });
    bench::add("RandomNumber", std::string(bench::kOurs), Measure::TimePerCall,
               [](benchmark::State& state) {
                   ravelin::clsECG ecg;
                   for (auto _ : state) benchmark::DoNotOptimize(ecg.RandomNumber(1, 6));
               });
    bench::add("RandomNumber", "former-readings", Measure::TimePerCall,
               [](benchmark::State& state) {
                   for (auto _ : state) benchmark::DoNotOptimize(formerRandomNumber(1, 6));
               });
    return true;
}();

}  // namespace
