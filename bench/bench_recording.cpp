// Speed of decoding long recordings as `velmar-signal decode` reads them, on one core: an hour of stereo WAVE
// at 48000 and at 44100 samples per second, with transmissions among noise.
//
// Each recording is written to a temporary file first (not timed) and removed afterwards: 16-bit stereo; every
// `spacing` seconds a transmission (twelve different frames in turn, each sent at a random point of its
// interval), white noise throughout. Left: the receiver's audio at Es/N0 12 dB; right: the same audio 6 dB
// weaker with noise of its own at the same level (Es/N0 6 dB), as a recorder with both inputs on one receiver.
// Every transmission must come out once with its frame and a good check code; any that does not, and any frame
// where none was sent, is printed with its time on stderr and counted (`failed`, `false_frames`).
#include "audio_file_reader.hpp"
#include "channel.hpp"
#include "demodulator.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sndfile.h>
#include <string>
#include <unistd.h>

namespace {

using namespace velmar;

constexpr int kSeconds = 3600;

struct Recording {
    std::filesystem::path path;
    int transmissions = 0;
    std::vector<Frame> frames; // in the order sent
    std::vector<double> times; // seconds from the start of the file to each transmission's start
};

Recording Write(int rate, int spacing) {
    Recording recording;
    recording.path = std::filesystem::temp_directory_path() /
                     ("velmar-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rate) + ".wav");
    std::mt19937_64 random(static_cast<std::uint64_t>(rate + spacing));
    // Twelve transmissions, each brought to the file's rate once.
    std::vector<std::vector<double>> sent;
    std::vector<Frame> frames;
    for (int i = 0; i < 12; ++i) {
        frames.push_back(sim::RandomFrame(random));
        sent.push_back(sim::Resample(sim::Transmission(frames.back(), true, 0.2, i + 1), rate / 16000.0));
    }
    // The same noise density as at 16000/s: the variance grows with the band.
    const double variance = sim::NoiseVariance(12.0) * rate / 16000.0;
    const auto noiseLength = static_cast<std::size_t>(rate) * 7 + 13;
    const std::vector<double> noiseLeft = sim::WhiteNoise(noiseLength, variance, 1);
    const std::vector<double> noiseRight = sim::WhiteNoise(noiseLength, variance, 2);
    // The recorder's gain puts the noise at a fifth of full scale. At Es/N0 12 dB the noise is 10 dB (at 48 kHz
    // 15 dB) stronger per sample than the tones, so at the synthesizer's scale it would clip three samples of four
    // and take about 1 dB of the Es/N0 away.
    const double level = 0.2 * sim::kFullScale / std::sqrt(variance);

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(recording.path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return recording;
    }
    const auto interval = static_cast<std::int64_t>(rate) * spacing;
    std::vector<std::int16_t> interleaved;
    std::int64_t noiseAt = 0;
    for (std::int64_t start = 0; start < std::int64_t{rate} * kSeconds; start += interval) {
        const auto& tx = sent[static_cast<std::size_t>(recording.transmissions) % sent.size()];
        const std::int64_t room = interval - static_cast<std::int64_t>(tx.size()) - rate / 2;
        const std::int64_t at =
            rate / 4 + std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(room, 0))(random);
        interleaved.assign(static_cast<std::size_t>(2 * interval), 0);
        for (std::int64_t i = 0; i < interval; ++i) {
            const std::int64_t k = i - at;
            const double signal =
                k >= 0 && k < static_cast<std::int64_t>(tx.size()) ? tx[static_cast<std::size_t>(k)] : 0.0;
            const auto n = static_cast<std::size_t>((noiseAt + i) % static_cast<std::int64_t>(noiseLength));
            const auto clip = [level](double x) {
                return static_cast<std::int16_t>(std::clamp(std::round(level * x), -32768.0, 32767.0));
            };
            interleaved[static_cast<std::size_t>(2 * i)] = clip(signal + noiseLeft[n]);
            interleaved[static_cast<std::size_t>(2 * i + 1)] = clip(0.5 * signal + noiseRight[n]);
        }
        noiseAt += interval * 7 / 5;
        sf_writef_short(file, interleaved.data(), interval);
        recording.frames.push_back(frames[static_cast<std::size_t>(recording.transmissions) % frames.size()]);
        recording.times.push_back(static_cast<double>(start + at) / rate);
        ++recording.transmissions;
    }
    sf_close(file);
    return recording;
}

// What `velmar-signal decode` does with one file.
std::vector<DecodedFrame> DecodeFile(const std::filesystem::path& path) {
    AudioFileReader reader(path);
    MultiChannelDemodulator demodulator(reader.Channels());
    std::vector<std::vector<float>> channels;
    while (reader.Read(channels)) {
        demodulator.Push(channels);
    }
    demodulator.Finish();
    return demodulator.TakeFrames();
}

struct Outcome {
    int good = 0;
    int failed = 0;      // sent, but not found once with its frame and a good check code
    int falseFrames = 0; // found where nothing was sent
};

// Each decoded frame belongs to the transmission whose start it reports (within 0.2 s, as MergeChannels joins them).
Outcome Check(const Recording& recording, const std::vector<DecodedFrame>& frames, const char* name) {
    Outcome outcome;
    std::size_t next = 0;
    for (std::size_t i = 0; i < recording.times.size(); ++i) {
        while (next < frames.size() && frames[next].time < recording.times[i] - 0.2) {
            std::fprintf(stderr, "%s: false frame at %.3f s, check code %s\n", name, frames[next].time,
                         frames[next].checkGood ? "good" : "bad");
            ++outcome.falseFrames;
            ++next;
        }
        std::vector<const DecodedFrame*> found;
        while (next < frames.size() && frames[next].time < recording.times[i] + 0.2) {
            found.push_back(&frames[next++]);
        }
        if (found.size() == 1 && found[0]->checkGood && found[0]->bytes == recording.frames[i]) {
            ++outcome.good;
            continue;
        }
        ++outcome.failed;
        if (found.empty()) {
            std::fprintf(stderr, "%s: transmission %zu sent at %.3f s not found\n", name, i + 1, recording.times[i]);
        }
        for (const DecodedFrame* frame : found) {
            std::fprintf(stderr,
                         "%s: transmission %zu sent at %.3f s found at %.3f s, check code %s, %s frame, "
                         "Es/N0 %.1f dB, %d of 128 symbols\n",
                         name, i + 1, recording.times[i], frame->time, frame->checkGood ? "good" : "bad",
                         frame->bytes == recording.frames[i] ? "its" : "another", frame->esN0Db,
                         frame->symbolsReceived);
        }
    }
    for (; next < frames.size(); ++next) {
        std::fprintf(stderr, "%s: false frame at %.3f s, check code %s\n", name, frames[next].time,
                     frames[next].checkGood ? "good" : "bad");
        ++outcome.falseFrames;
    }
    return outcome;
}

void Run(benchmark::State& state, int rate, int spacing) {
    const Recording recording = Write(rate, spacing);
    const std::string name = std::to_string(rate) + "/s, every " + std::to_string(spacing) + " s";
    Outcome outcome;
    for (auto _ : state) {
        const auto frames = DecodeFile(recording.path);
        state.PauseTiming();
        outcome = Check(recording, frames, name.c_str());
        state.ResumeTiming();
    }
    std::filesystem::remove(recording.path);
    state.counters["transmissions"] = recording.transmissions;
    state.counters["decoded_good"] = outcome.good;
    state.counters["failed"] = outcome.failed;
    state.counters["false_frames"] = outcome.falseFrames;
    // Seconds of recording per second of work.
    state.counters["x_realtime"] =
        benchmark::Counter(double{kSeconds} * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Reading and converting alone, for comparison: the part of the work that the transmissions do not change.
void ReadOnly(benchmark::State& state, int rate) {
    const Recording recording = Write(rate, 30);
    for (auto _ : state) {
        AudioFileReader reader(recording.path);
        std::vector<std::vector<float>> channels;
        std::size_t samples = 0;
        while (reader.Read(channels)) {
            samples += channels[0].size();
        }
        benchmark::DoNotOptimize(samples);
    }
    std::filesystem::remove(recording.path);
    state.counters["x_realtime"] =
        benchmark::Counter(double{kSeconds} * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Hour48kStereoEvery30s(benchmark::State& state) {
    Run(state, 48000, 30);
}
BENCHMARK(BM_Hour48kStereoEvery30s)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Hour44k1StereoEvery30s(benchmark::State& state) {
    Run(state, 44100, 30);
}
BENCHMARK(BM_Hour44k1StereoEvery30s)->Unit(benchmark::kSecond)->Iterations(1);

// As dense as bench_decoder's streams: a transmission every five seconds, 720 in the hour.
void BM_Hour48kStereoEvery5s(benchmark::State& state) {
    Run(state, 48000, 5);
}
BENCHMARK(BM_Hour48kStereoEvery5s)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Hour44k1StereoEvery5s(benchmark::State& state) {
    Run(state, 44100, 5);
}
BENCHMARK(BM_Hour44k1StereoEvery5s)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Hour48kStereoReadOnly(benchmark::State& state) {
    ReadOnly(state, 48000);
}
BENCHMARK(BM_Hour48kStereoReadOnly)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
