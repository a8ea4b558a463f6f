/*
 * Keeps one process-wide list of registered benchmarks, runs them with Google Benchmark and prints
 * a comparison table below the library's own output. add() stores an entry under the same name it
 * registers with the library, and the reporter uses that name to match a finished run to its
 * entry. Figures are collected while runs are reported and read back by printSummary(), so main
 * calls it after the run. Registration has to be over before the run starts.
 */
#include "BenchSupport.h"

#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace bench {
namespace {

struct Entry {
    std::string comparison;
    std::string implementation;
    Measure measure;
};

// Registered benchmarks by name, in registration order for the summary.
std::vector<std::pair<std::string, Entry>>& entries() {
    // Function-local, so the list exists at its first use even when add() is called from a static
    // initialiser in another translation unit.
    static std::vector<std::pair<std::string, Entry>> list;
    return list;
}

// The pointer goes into the vector's storage, so a later add() may invalidate it. Null means the
// name was not registered through add().
const Entry* entryNamed(const std::string& name) {
    for (const auto& [n, e] : entries()) {
        if (n == name) return &e;
    }
    return nullptr;
}

// Keeps the console output and remembers each benchmark's figure: the median when the run has
// repetitions, otherwise the single run.
class SummaryReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // A failed run leaves no figure, and printSummary() then drops that implementation
            // from its line.
            if (run.error_occurred) continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            // With five repetitions the five single runs are skipped, as are aggregates such as
            // the mean, and the median is kept. Without repetitions the one run passes.
            if (aggregate ? run.aggregate_name != "median" : run.repetitions > 1) continue;
            // The full run name carries suffixes such as "/real_time"; function_name is the name
            // as add() registered it.
            const Entry* entry = entryNamed(run.run_name.function_name);
            if (!entry) continue;
            if (entry->measure == Measure::Throughput) {
                // The library sets this counter from SetBytesProcessed, so a throughput benchmark
                // that never calls setBytes() gets no figure.
                const auto it = run.counters.find("bytes_per_second");
                if (it != run.counters.end()) figures_[run.run_name.function_name] = it->second;
            } else {
                // The adjusted time is in the run's own unit: 2.5 ms becomes 2.5 * 1e-3 * 1e6 =
                // 2500 microseconds.
                figures_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() * secondsPerUnit(run.time_unit) * 1e6;
            }
        }
    }

    void printSummary() const {
        std::map<std::string, std::vector<const std::pair<std::string, Entry>*>> byComparison;
        std::vector<std::string> order;
        for (const auto& e : entries()) {
            if (!figures_.count(e.first)) continue;
            auto& list = byComparison[e.second.comparison];
            // The map sorts by name, so the order of first registration is kept apart.
            if (list.empty()) order.push_back(e.second.comparison);
            list.push_back(&e);
        }
        if (order.empty()) return;
        std::printf(
            "\nSummary (MB = 10^6 bytes; ratio = ours against the reference, above 1 is"
            " better for ours)\n");
        for (const auto& comparison : order) {
            const auto& list = byComparison[comparison];
            const auto ours = std::find_if(list.begin(), list.end(), [](const auto* e) {
                return e->second.implementation == kOurs;
            });
            // The first entry decides the unit and the direction of the ratio for the whole line,
            // so implementations of one comparison must share a Measure.
            const bool throughput = list.front()->second.measure == Measure::Throughput;
            std::printf("%-34s", comparison.c_str());
            double best = 0;
            bool haveReference = false;
            for (const auto* e : list) {
                const double v = figures_.at(e->first);
                std::printf("  %s %.1f %s", e->second.implementation.c_str(),
                            throughput ? v / 1e6 : v, throughput ? "MB/s" : "us");
                if (ours != list.end() && e != *ours) {
                    const double ratio = ratioOf(figures_.at((*ours)->first), v, throughput);
                    std::printf(" (%.2fx)", ratio);
                    // The lowest ratio belongs to the fastest reference: 300 MB/s against 200 and
                    // 400 gives 1.50 and 0.75, and 0.75 is printed.
                    best = haveReference ? std::min(best, ratio) : ratio;
                    haveReference = true;
                }
            }
            if (haveReference) std::printf("  | vs fastest reference %.2fx", best);
            std::printf("\n");
        }
    }

private:
    // Times are divided the other way round so that above 1 is better in both cases: 2 us against
    // 3 us gives 1.5.
    static double ratioOf(double ours, double reference, bool throughput) {
        return throughput ? ours / reference : reference / ours;
    }
    static double secondsPerUnit(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond:
                return 1e-9;
            case benchmark::kMicrosecond:
                return 1e-6;
            case benchmark::kMillisecond:
                return 1e-3;
            case benchmark::kSecond:
                return 1;
        }
        return 1;
    }

    // By registered name: bytes per second for Throughput, microseconds for TimePerCall.
    std::map<std::string, double> figures_;
};

}  // namespace

const Bytes& plaintext(std::size_t size) {
    static std::map<std::size_t, std::unique_ptr<Bytes>> made;
    auto& slot = made[size];
    if (!slot) {
        slot = std::make_unique<Bytes>(size);
        // The fixed seed gives the same bytes in every process, so figures of separate runs are
        // comparable.
        std::mt19937 generator(12345);
        for (auto& b : *slot) b = static_cast<std::uint8_t>(generator());
    }
    return *slot;
}

// Whole MiB by integer division; a size below 1 MiB would be named "0MiB".
std::string sizeName(std::size_t size) {
    return std::to_string(size / kMiB) + "MiB";
}

benchmark::internal::Benchmark* add(const std::string& comparison,
                                    const std::string& implementation, Measure measure,
                                    std::function<void(benchmark::State&)> body) {
    const std::string name = comparison + "/" + implementation;
    entries().emplace_back(name, Entry{comparison, implementation, measure});
    auto* b = benchmark::RegisterBenchmark(name.c_str(), std::move(body));
    b->Unit(measure == Measure::Throughput ? benchmark::kMillisecond : benchmark::kMicrosecond);
    // Rates and times come from the wall clock, so work done on other threads is measured by how
    // long it takes.
    b->UseRealTime();
    return b;
}

}  // namespace bench

int main(int argc, char** argv) {
    // The kernel comparisons are of one core each: large decryptions would otherwise spread over
    // the machine's threads. Benchmarks of the threads set their own count.
    ::setenv("RAVELIN_THREADS", "1", 0);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so what is left is a mistyped option and nothing
    // is run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
