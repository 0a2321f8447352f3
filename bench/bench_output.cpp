// The cost of one output: frame, synthesis and both files, and of synthesis alone.
#include "frame.hpp"
#include "synthesizer.hpp"
#include "wave_file.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace velmar;

// The files go to a RAM disk when there is one, so the figure is the program's work, not the disk's.
std::filesystem::path BenchDirectory() {
    const char* base = std::getenv("VELMAR_BENCH_DIR");
    std::filesystem::path dir = base != nullptr ? base : (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp");
    dir /= "velmar-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

void BM_WholeOutput(benchmark::State& state) {
    const std::filesystem::path dir = BenchDirectory();
    Synthesizer synth;
    TransmitArray transmitArray = InitialTransmitArray();
    const PanelValues panel = PanelValues::StartValues();
    for (auto _ : state) {
        AssembleFrame(transmitArray, panel);
        benchmark::DoNotOptimize(WriteSignalFiles(dir, synth, FrameOf(transmitArray), true));
    }
    std::filesystem::remove_all(dir);
    // The signal lasts 3.9 s; this ratio says how many times faster than real time one output is made.
    state.counters["x_realtime"] =
        benchmark::Counter(3.9 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeOutput)->Unit(benchmark::kMillisecond);

void BM_Synthesis(benchmark::State& state) {
    Synthesizer synth;
    TransmitArray transmitArray = InitialTransmitArray();
    AssembleFrame(transmitArray, PanelValues::StartValues());
    const Frame frame = FrameOf(transmitArray);
    const bool filterOn = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(synth.Synthesize(frame, filterOn));
    }
    state.counters["x_realtime"] =
        benchmark::Counter(3.9 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Synthesis)->Arg(1)->Arg(0)->ArgName("filter")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
