// Times each workload and its floor in one run, and prints their medians and ratios as Markdown tables. It takes Google
// Benchmark's options, such as --benchmark_filter=infer.

#include <benchmark/benchmark.h>
#include <brackenwold/c_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#ifdef __SSE__
#include <pmmintrin.h>
#endif

#include "floors.h"
#include "networks.h"
#include "workloads.h"

namespace Brackenwold::Bench {
namespace {

using Setup = std::function<Iteration()>;

// Library and Floor are factories, so a network is built when its benchmark runs, and one that is
// filtered out costs nothing. Target is printed beside the measured ratio and does not affect the
// exit code.
struct Workload {
    std::string Name;
    Setup Library;
    Setup Floor;
    double Target;
};

/// Two sizes of one job, whose cost per item should be alike.
struct Growth {
    std::string Name;
    std::function<Iteration(int)> Library;
    int Small;
    int Large;
};

const DenseNetwork kSmall = {{32, 64, 64, 8}, Activation::Tanh};
const DenseNetwork kWide = {{784, 256, 10}, Activation::Relu};

const Workload kWorkloads[] = {
    {"infer-1", [] { return Infer(Definition(kSmall), 1); }, [] { return InferFloor(kSmall, 1); }, 4},
    {"infer-1024", [] { return Infer(Definition(kSmall), 1024); }, [] { return InferFloor(kSmall, 1024); }, 1.5},
    {"serve-1024", [] { return Serve(Definition(kSmall), 1024); }, [] { return InferFloor(kSmall, 1024); }, 3},
    {"train-small", [] { return Train(Definition(kSmall), 64); }, [] { return TrainFloor(kSmall, 64); }, 3},
    {"train-dense", [] { return Train(Definition(kWide), 128); }, [] { return TrainFloor(kWide, 128); }, 1.5},
    {"train-conv", [] { return Train(Definition(ConvNetwork()), 64); }, [] { return TrainFloor(ConvNetwork(), 64); },
     1.25},
};

/// The first is the one that the ratios to the floor are taken at.
const int32_t kThreadCounts[] = {1, 4, 8};

const Growth kGrowths[] = {
    {"update", [](int controllers) { return Serve(Definition(kSmall), controllers); }, 1024, 16384},
    {"register", Register, 1024, 16384},
    {"build", [](int layers) { return Build(ChainDefinition(layers)); }, 256, 4096},
};

// Wall time is what counts, as work may run on other threads than the one that calls. The
// microseconds chosen here are the unit that RatioReporter prints.
void Add(const std::string& name, const std::function<void(benchmark::State&)>& run) {
    benchmark::RegisterBenchmark(name.c_str(), run)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

// The clock starts at the first KeepRunning, so neither the setup nor the call before the loop is
// measured.
void Time(benchmark::State& state, const Iteration& iteration) {
    iteration();  // The first one builds and allocates.
    while (state.KeepRunning()) {
        iteration();
    }
}

// The lambda copies its captures because it runs long after this function has returned. Google
// Benchmark may call it several times while it looks for an iteration count, and each call sets up
// afresh.
void AddLibrary(const std::string& name, const Setup& setup, int32_t threadCount = 1) {
    Add(name, [=](benchmark::State& state) {
        EngineSettingsFlat settings;
        Settings_GetEngineSettings(&settings);
        // Changes one field of the current settings and keeps the others. This comes before
        // setup(), so that the workload is built and run with this thread count.
        settings.ThreadCount = threadCount;
        Settings_UpdateEngineSettings(&settings);
        Time(state, setup());
    });
}

void AddFloor(const std::string& name, const Setup& setup) {
    Add(name, [=](benchmark::State& state) {
#ifdef __SSE__
        // Decaying moments would otherwise slow the floor down and flatter the library.
        const unsigned mode = _mm_getcsr();
        // Flushes tiny results to zero and reads tiny inputs as zero. The mode belongs to the
        // thread, so it is put back below, or it would leak into the library benchmarks that run
        // after this one.
        _mm_setcsr(mode | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
#endif
        Time(state, setup());
#ifdef __SSE__
        _mm_setcsr(mode);
#endif
    });
}

// The names built here are the keys that Finalize looks up, such as "infer-1/floor", "infer-1/1"
// and "infer-1/8". A change to a suffix or to kThreadCounts has to be made there too.
void AddAll() {
    for (const Workload& workload : kWorkloads) {
        AddFloor(workload.Name + "/floor", workload.Floor);
        for (const int32_t threadCount : kThreadCounts) {
            AddLibrary(workload.Name + "/" + std::to_string(threadCount), workload.Library, threadCount);
        }
    }
    for (const int32_t threadCount : {1, 4}) {
        AddLibrary(
            "branches/" + std::to_string(threadCount), [] { return Infer(BranchesDefinition(4, 512), 256); },
            threadCount);
    }
    for (const Growth& growth : kGrowths) {
        // Holding growth by reference is valid as it refers to an element of kGrowths, which lives
        // as long as the program.
        AddLibrary(growth.Name + "/small", [&growth] { return growth.Library(growth.Small); });
        AddLibrary(growth.Name + "/large", [&growth] { return growth.Library(growth.Large); });
    }
}

// Gathers the times by benchmark name while the runs come in and prints nothing until Finalize,
// since each ratio needs the times of more than one benchmark.
class RatioReporter final : public benchmark::BenchmarkReporter {
public:
    // Returning false would stop the run before the first benchmark.
    bool ReportContext(const Context& /*context*/) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as the mean. They are left
            // out, so that Median sees single measurements alone.
            if (run.run_type == Run::RT_Iteration) {
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
    }

    void Finalize() override {
        std::printf(
            "| Workload | Floor | Library | Ratio | Target | 4 workers | 8 workers |\n"
            "|---|--:|--:|--:|--:|--:|--:|\n");
        for (const Workload& workload : kWorkloads) {
            const double floor = Median(workload.Name + "/floor");
            const double library = Median(workload.Name + "/1");
            // How many times as fast as on one.
            std::printf("| %s | %.2f µs | %.2f µs | %.2f | %g | %.2f | %.2f |\n", workload.Name.c_str(), floor, library,
                        library / floor, workload.Target, library / Median(workload.Name + "/4"),
                        library / Median(workload.Name + "/8"));
        }
        std::printf("\n| Job | Small | Per item | Large | Per item | Ratio |\n|---|--:|--:|--:|--:|--:|\n");
        for (const Growth& growth : kGrowths) {
            // A ratio near 1 means that the cost grows in step with the size: 100 µs for 1024
            // items and 1600 µs for 16384 are both about 0.098 µs each.
            const double small = Median(growth.Name + "/small") / growth.Small;
            const double large = Median(growth.Name + "/large") / growth.Large;
            std::printf("| %s | %d | %.3f µs | %d | %.3f µs | %.2f |\n", growth.Name.c_str(), growth.Small, small,
                        growth.Large, large, large / small);
        }
        std::printf("\nFour independent branches: %.0f µs on 1 thread, %.2f times as fast on 4.\n",
                    Median("branches/1"), Median("branches/1") / Median("branches/4"));
    }

private:
    /// NaN for a benchmark that was filtered out.
    double Median(const std::string& name) {
        // Looking up an unknown name adds an empty entry, which is why this method is not const.
        std::vector<double>& times = times_[name];
        std::sort(times.begin(), times.end());
        // An even count gives the upper of the two middle times, so four times give the third. A
        // NaN carries on into the ratios made from it.
        return times.empty() ? NAN : times[times.size() / 2];
    }

    std::map<std::string, std::vector<double>> times_;
};

}  // namespace
}  // namespace Brackenwold::Bench

int main(int argc, char** argv) {
    // A workload that fails would be quick for the wrong reason.
    static bool complained = false;
    // Installed before any benchmark can log. The flag is static, so the lambda needs no capture
    // and still converts to a plain function pointer.
    SetLogHandler([](int32_t level, const char* /*text*/) { complained |= level != BRACKENWOLD_LOG_INFO; });

    // Takes the benchmark options out of argv, and must come before the run for the filter to
    // apply.
    benchmark::Initialize(&argc, argv);
    Brackenwold::Bench::AddAll();
    Brackenwold::Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return complained ? 1 : 0;
}
