// Frame success rate of the decoder through echoes and rooms at Es/N0 20 dB: single echoes of 1 to 80 ms at
// several strengths, a double echo, and room tails of growing reverberation time. Writes CSVs; seeded.
#include "channel.hpp"
#include "demodulator.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>

namespace {

using namespace velmar;

constexpr double kEsN0Db = 20.0;

// One trial: half a second of silence on each side, the room, then the recorder's noise.
bool Success(const Frame& frame, const std::function<void(std::vector<double>&)>& room, std::uint64_t seed) {
    std::vector<double> signal(8000, 0.0);
    const auto tx = sim::Transmission(frame);
    signal.insert(signal.end(), tx.begin(), tx.end());
    signal.resize(signal.size() + 8000, 0.0);
    room(signal);
    sim::AddWhiteNoise(signal, sim::NoiseVariance(kEsN0Db), seed);
    const std::vector<float> samples = sim::ToFloat(signal);
    for (const DecodedFrame& got : DecodeSamples(std::span<const float>(samples))) {
        if (got.checkGood && got.bytes == frame) {
            return true;
        }
    }
    return false;
}

double Rate(int frames, std::uint64_t seed, const std::function<void(std::vector<double>&, std::uint64_t)>& room) {
    std::mt19937_64 random(seed);
    int good = 0;
    for (int i = 0; i < frames; ++i) {
        const Frame frame = sim::RandomFrame(random);
        const std::uint64_t roomSeed = random();
        good += Success(
                    frame, [&](std::vector<double>& x) { room(x, roomSeed); }, random())
                    ? 1
                    : 0;
    }
    return static_cast<double>(good) / frames;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: decoder_echo_curve ECHO.csv ROOM.csv [FRAMES_PER_POINT]\n";
        return 2;
    }
    const int frames = argc > 3 ? std::atoi(argv[3]) : 200;
    {
        std::ofstream csv(argv[1]);
        csv << "delay_ms,single_0.25,single_0.5,double_0.5,frames\n";
        for (int delay = 1; delay <= 80; ++delay) {
            const double d = delay / 1000.0;
            std::vector<double> rates;
            for (const double strength : {0.25, 0.5}) {
                rates.push_back(
                    Rate(frames, 1000u + static_cast<unsigned>(delay), [&](std::vector<double>& x, std::uint64_t) {
                        const sim::Echo echoes[] = {{d, strength}};
                        sim::AddEchoes(x, echoes);
                    }));
            }
            // Two echoes at half strength, at half the delay and at the delay.
            rates.push_back(
                Rate(frames, 2000u + static_cast<unsigned>(delay), [&](std::vector<double>& x, std::uint64_t) {
                    const sim::Echo echoes[] = {{d / 2.0, 0.5}, {d, 0.5}};
                    sim::AddEchoes(x, echoes);
                }));
            csv << delay << ',' << rates[0] << ',' << rates[1] << ',' << rates[2] << ',' << frames << '\n';
            std::printf("%2d ms  0.25 %.3f  0.5 %.3f  double %.3f\n", delay, rates[0], rates[1], rates[2]);
            std::fflush(stdout);
        }
    }
    {
        std::ofstream csv(argv[2]);
        csv << "reverberation_time_s,reverberant_-10db,reverberant_-6db,reverberant_-3db,reverberant_0db,frames\n";
        for (int step = 1; step <= 8; ++step) {
            const double rt = 0.1 * step;
            csv << rt;
            std::printf("RT %.1f s", rt);
            for (const double level : {-10.0, -6.0, -3.0, 0.0}) {
                const double rate =
                    Rate(frames, 3000u + static_cast<unsigned>(step), [&](std::vector<double>& x, std::uint64_t seed) {
                        sim::Convolve(x, sim::RoomResponse(rt, level, seed));
                    });
                csv << ',' << rate;
                std::printf("  %+.0f dB %.3f", level, rate);
            }
            csv << ',' << frames << '\n';
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
