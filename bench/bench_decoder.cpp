// Speed of the decoder on one core, in multiples of real time: streams with transmissions, clean and in noise,
// and a stream of noise alone (the pace of a long recording between transmissions).
#include "channel.hpp"
#include "demodulator.hpp"

#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace velmar;

// 60 s at 16000 samples per second holding ten transmissions (0 dB Es/N0 means no noise).
std::vector<float> Stream(double esN0Db, int transmissions) {
    std::mt19937_64 random(1);
    std::vector<double> signal;
    for (int i = 0; i < transmissions; ++i) {
        signal.resize(signal.size() + 16000, 0.0);
        const auto tx = sim::Transmission(sim::RandomFrame(random), true, 0.2, i + 1);
        signal.insert(signal.end(), tx.begin(), tx.end());
    }
    signal.resize(60 * 16000, 0.0);
    if (esN0Db > 0.0) {
        sim::AddWhiteNoise(signal, sim::NoiseVariance(esN0Db), 2);
    }
    return sim::ToFloat(signal);
}

void Run(benchmark::State& state, const std::vector<float>& samples, int expected) {
    for (auto _ : state) {
        Demodulator demodulator;
        for (std::size_t at = 0; at < samples.size(); at += 4096) {
            demodulator.Push(std::span(samples).subspan(at, std::min<std::size_t>(4096, samples.size() - at)));
        }
        demodulator.Finish();
        const auto frames = demodulator.TakeFrames();
        if (static_cast<int>(frames.size()) != expected) {
            state.SkipWithError("wrong number of frames");
        }
    }
    // Seconds of audio per second of work.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(samples.size()) / 16000.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_DecodeClean(benchmark::State& state) {
    static const std::vector<float> samples = Stream(0.0, 12);
    Run(state, samples, 12);
}
BENCHMARK(BM_DecodeClean)->Unit(benchmark::kMillisecond);

void BM_DecodeAt12dB(benchmark::State& state) {
    static const std::vector<float> samples = Stream(12.0, 12);
    Run(state, samples, 12);
}
BENCHMARK(BM_DecodeAt12dB)->Unit(benchmark::kMillisecond);

void BM_DecodeAt9dB(benchmark::State& state) {
    static const std::vector<float> samples = Stream(9.0, 12);
    Run(state, samples, 12);
}
BENCHMARK(BM_DecodeAt9dB)->Unit(benchmark::kMillisecond);

void BM_ScanNoiseOnly(benchmark::State& state) {
    static const std::vector<float> samples = Stream(12.0, 0);
    Run(state, samples, 0);
}
BENCHMARK(BM_ScanNoiseOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
