// Compares a recording (raw signed 16-bit mono at 16000 Hz) with the samples of "_qq.wav": the lag of the best
// match, the normalized cross-correlation there and the largest difference.
#include "wave_reader.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compare_recording _qq.wav recording.raw\n");
        return 2;
    }
    const std::vector<std::int16_t> wave = velmar::ReadWaveFile(argv[1]);
    std::ifstream in(argv[2], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<double> rec(bytes.size() / 2);
    for (std::size_t i = 0; i < rec.size(); ++i) {
        rec[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    }
    // The sounding part of the signal: up to its last non-zero sample.
    std::size_t length = wave.size();
    while (length > 0 && wave[length - 1] == 0) {
        --length;
    }
    double waveEnergy = 0;
    for (std::size_t i = 0; i < length; ++i) {
        waveEnergy += static_cast<double>(wave[i]) * wave[i];
    }
    // Align on a probe from the middle of the signal: the recording may start late (the monitor delivers only
    // once the sink runs) or early.
    const std::size_t probeAt = length / 2;
    const std::size_t probeLength = 256;
    if (length < probeAt + probeLength || rec.size() < probeLength) {
        std::fprintf(stderr, "recording or signal too short\n");
        return 1;
    }
    double bestProbe = -2;
    std::ptrdiff_t lag = 0;
    for (std::size_t at = 0; at + probeLength <= rec.size(); ++at) {
        double dot = 0, energy = 0, probeEnergy = 0;
        for (std::size_t i = 0; i < probeLength; ++i) {
            dot += rec[at + i] * wave[probeAt + i];
            energy += rec[at + i] * rec[at + i];
            probeEnergy += static_cast<double>(wave[probeAt + i]) * wave[probeAt + i];
        }
        const double correlation = energy > 0 ? dot / std::sqrt(energy * probeEnergy) : 0;
        if (correlation > bestProbe) {
            bestProbe = correlation;
            lag = static_cast<std::ptrdiff_t>(at) - static_cast<std::ptrdiff_t>(probeAt);
        }
    }
    // Over the whole overlap of recording and sounding signal.
    double dot = 0, recEnergy = 0, overlapEnergy = 0, maxDiff = 0;
    std::size_t compared = 0, first = length;
    for (std::size_t i = 0; i < length; ++i) {
        const std::ptrdiff_t r = lag + static_cast<std::ptrdiff_t>(i);
        if (r < 0 || r >= static_cast<std::ptrdiff_t>(rec.size())) {
            continue;
        }
        first = std::min(first, i);
        dot += rec[static_cast<std::size_t>(r)] * wave[i];
        recEnergy += rec[static_cast<std::size_t>(r)] * rec[static_cast<std::size_t>(r)];
        overlapEnergy += static_cast<double>(wave[i]) * wave[i];
        maxDiff = std::max(maxDiff, std::abs(rec[static_cast<std::size_t>(r)] - wave[i]));
        ++compared;
    }
    const double best = recEnergy > 0 ? dot / std::sqrt(overlapEnergy * recEnergy) : 0;
    std::printf("recording %zu samples, signal %zu sounding samples (energy %.3g); signal sample 0 at recording "
                "sample %td; compared %zu samples from signal sample %zu: correlation %.6f, largest difference "
                "%.0f\n",
                rec.size(), length, waveEnergy, lag, compared, first, best, maxDiff);
    return best > 0.99 ? 0 : 1;
}
