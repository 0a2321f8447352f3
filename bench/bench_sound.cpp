// The trainer's edge tone from call to return through ALSA's default device (PulseAudio on a desktop).
// Needs a sound server; bench/sound-bench starts a private PulseAudio with a null sink and runs this.
#include "alsa_output.hpp"
#include "speaker.hpp"
#include "system_tone.hpp"

#include <benchmark/benchmark.h>
#include <thread>

namespace {

using namespace velmar;

void BM_Tone800x20(benchmark::State& state) {
    AlsaOutput output;
    try {
        output.Open();
    } catch (const SoundError& e) {
        state.SkipWithError(e.what());
        return;
    }
    // A server adopts a new stream's latency only after the block it is playing (up to 2 s on a null sink); the
    // window opens the output when a run starts, 2 s before the first edge.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    SoundBeeper beeper(output);
    RecordingPorts ports;
    SteadyClock clock;
    Speaker speaker(beeper, ports, clock);
    for (auto _ : state) {
        speaker.Tone(800, 20);
    }
}
BENCHMARK(BM_Tone800x20)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// The same tone on a fresh output each time: what opening the device costs on top.
void BM_Tone800x20FreshOutput(benchmark::State& state) {
    AlsaOutput keeper; // keeps the server at short latency, as the kept output does in the window
    try {
        keeper.Open();
    } catch (const SoundError& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::vector<std::int16_t> tone = SoundBeeper::ToneSamples(800, 20);
    for (auto _ : state) {
        AlsaOutput output;
        output.Play(tone);
    }
}
BENCHMARK(BM_Tone800x20FreshOutput)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

BENCHMARK_MAIN();
