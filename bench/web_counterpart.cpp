// The native half of bench/web-bench: the work the browser page hands its WebAssembly, done by the same core
// compiled natively, so that the two times compare like for like.
//   web_counterpart minute FILE        writes a minute at 16000 samples per second (twelve transmissions at
//                                      Es/N0 12 dB) as raw 32-bit floats
//   web_counterpart output BATCHES N   makes N outputs per batch as the page's "выдать" does (frame, signal,
//                                      the bytes of _qq.wav and 9_fmsig.h in memory); prints ms per output
//   web_counterpart decode FILE RUNS   decodes FILE as the page decodes a dropped recording (one channel, pieces
//                                      of a second); prints ms per run and, last, the number of good frames
#include "channel.hpp"
#include "demodulator.hpp"
#include "frame.hpp"
#include "synthesizer.hpp"
#include "wave_file.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace velmar;
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int WriteMinute(const std::string& path) {
    std::mt19937_64 random(1);
    std::vector<double> signal;
    for (int i = 0; i < 12; ++i) {
        signal.resize(signal.size() + 16000, 0.0);
        const auto tx = sim::Transmission(sim::RandomFrame(random), true, 0.2, i + 1);
        signal.insert(signal.end(), tx.begin(), tx.end());
    }
    signal.resize(60 * 16000, 0.0);
    sim::AddWhiteNoise(signal, sim::NoiseVariance(12.0), 2);
    const std::vector<float> samples = sim::ToFloat(signal);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return out ? 0 : 1;
}

int Outputs(int batches, int perBatch) {
    Synthesizer synthesizer; // one program run: the phase runs on from output to output, as in the page
    const PanelValues panel = PanelValues::StartValues();
    std::size_t sink = 0;
    for (int batch = 0; batch < batches; ++batch) {
        const Clock::time_point start = Clock::now();
        for (int n = 0; n < perBatch; ++n) {
            TransmitArray transmitArray = InitialTransmitArray();
            AssembleFrame(transmitArray, panel);
            const Signal signal = synthesizer.Synthesize(FrameOf(transmitArray), true);
            sink += WaveFileBytes(signal.samples).size() + SampleTableText(signal.samples).size();
        }
        std::printf("%.4f\n", MillisecondsSince(start) / perBatch);
    }
    return sink > 0 ? 0 : 1;
}

int Decode(const std::string& path, int runs) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<float> samples(static_cast<std::size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    std::size_t good = 0;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        MultiChannelDemodulator decoder(1);
        std::vector<DecodedFrame> frames;
        for (std::size_t at = 0; at < samples.size(); at += 16000) {
            // The page copies each piece out of JavaScript's array; so does this.
            const std::vector<std::vector<float>> piece{std::vector<float>(
                samples.begin() + static_cast<std::ptrdiff_t>(at),
                samples.begin() + static_cast<std::ptrdiff_t>(std::min(at + 16000, samples.size())))};
            decoder.Push(piece);
            const std::vector<DecodedFrame> found = decoder.TakeFrames();
            frames.insert(frames.end(), found.begin(), found.end());
        }
        decoder.Finish();
        const std::vector<DecodedFrame> found = decoder.TakeFrames();
        frames.insert(frames.end(), found.begin(), found.end());
        std::printf("%.4f\n", MillisecondsSince(start));
        good = static_cast<std::size_t>(
            std::count_if(frames.begin(), frames.end(), [](const DecodedFrame& f) { return f.checkGood; }));
    }
    std::printf("frames %zu\n", good);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "minute") {
        return WriteMinute(args[1]);
    }
    if (args.size() == 3 && args[0] == "output") {
        return Outputs(std::stoi(args[1]), std::stoi(args[2]));
    }
    if (args.size() == 3 && args[0] == "decode") {
        return Decode(args[1], std::stoi(args[2]));
    }
    std::cerr << "usage: web_counterpart minute FILE | output BATCHES N | decode FILE RUNS\n";
    return 2;
}
