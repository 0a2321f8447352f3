// Frame success rate of the decoder against Es/N0, in white noise and through a voice band-pass with a 12 dB
// tilt, next to the ideal non-coherent binary decision per symbol. Writes a CSV; seeded, so reproducible.
#include "channel.hpp"
#include "demodulator.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

namespace {

using namespace velmar;

// One trial: half a second of noise on each side of the transmission.
bool Success(const Frame& frame, double esN0Db, bool voiceChannel, std::uint64_t seed) {
    std::vector<double> signal(8000, 0.0);
    const auto tx = sim::Transmission(frame);
    signal.insert(signal.end(), tx.begin(), tx.end());
    signal.resize(signal.size() + 8000, 0.0);
    sim::AddWhiteNoise(signal, sim::NoiseVariance(esN0Db), seed);
    if (voiceChannel) {
        // The channel shapes signal and noise alike: the noise arises in the radio link, before the audio stages.
        sim::VoiceBandPass(signal);
        sim::Tilt(signal, 12.0);
    }
    const std::vector<float> samples = sim::ToFloat(signal);
    for (const DecodedFrame& got : DecodeSamples(std::span<const float>(samples))) {
        if (got.checkGood && got.bytes == frame) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: decoder_curve OUT.csv [FRAMES_PER_POINT]\n";
        return 2;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 300;
    std::ofstream csv(argv[1]);
    csv << "es_n0_db,ideal,white_noise,voice_band_tilt,frames\n";
    for (int esN0 = 8; esN0 <= 16; ++esN0) {
        const double linear = std::pow(10.0, esN0 / 10.0);
        const double ideal = std::pow(1.0 - 0.5 * std::exp(-linear / 2.0), 128.0);
        std::mt19937_64 random(static_cast<std::uint64_t>(esN0));
        int white = 0;
        int voice = 0;
        for (int i = 0; i < frames; ++i) {
            const Frame frame = sim::RandomFrame(random);
            white += Success(frame, esN0, false, random()) ? 1 : 0;
            voice += Success(frame, esN0, true, random()) ? 1 : 0;
        }
        csv << esN0 << ',' << ideal << ',' << static_cast<double>(white) / frames << ','
            << static_cast<double>(voice) / frames << ',' << frames << '\n';
        std::printf("%2d dB  ideal %.4f  white %.4f  band-pass+tilt %.4f\n", esN0, ideal,
                    static_cast<double>(white) / frames, static_cast<double>(voice) / frames);
        std::fflush(stdout);
    }
    return 0;
}
