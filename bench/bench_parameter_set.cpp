// The cost of reading a parameter set file: the start set as saved, and one with the longest comment a set holds.
#include "parameter_set.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace velmar;

// The file goes to a RAM disk when there is one, so the figure is the reader's work, not the disk's.
std::filesystem::path BenchFile(const char* name) {
    const char* base = std::getenv("VELMAR_BENCH_DIR");
    std::filesystem::path dir = base != nullptr ? base : (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp");
    return dir / ("velmar-bench-" + std::to_string(::getpid()) + "-" + name);
}

void ReadSet(benchmark::State& state, const ParameterSet& set, const char* name) {
    const std::filesystem::path path = BenchFile(name);
    WriteParameterSet(path, set);
    if (ReadParameterSet(path) != set) {
        state.SkipWithError("the set read back differs from the set written");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadParameterSet(path));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

void BM_ReadStartSet(benchmark::State& state) {
    ParameterSet set;
    set.panel = PanelValues::StartValues();
    set.name = "Start values";
    ReadSet(state, set, "start.json");
}
BENCHMARK(BM_ReadStartSet)->Unit(benchmark::kMicrosecond);

// A comment of about 4000 characters in Cyrillic with line breaks: the longest text the reader decodes in a set.
void BM_ReadSetWithLongComment(benchmark::State& state) {
    ParameterSet set;
    set.panel = PanelValues::StartValues();
    set.name = "Ретранслятор на горе";
    for (int line = 0; line < 90; ++line) {
        set.comment += "Строка комментария номер " + std::to_string(1000 + line) + "; \"в кавычках\"\n";
    }
    set.comment.resize(set.comment.find_last_of('\n'));
    ReadSet(state, set, "comment.json");
}
BENCHMARK(BM_ReadSetWithLongComment)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
