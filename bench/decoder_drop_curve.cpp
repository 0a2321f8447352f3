// Frame success rate of the decoder where symbols are dropped (1 in 10 at random, by 6, 10 and 15 dB) in white
// noise, next to the reference receiver with known timing that compares the three tones' energy per symbol. Two
// orders: a codec after the noisy radio link takes a dropped symbol's noise down with it ("codec"); a level lost
// before the noise leaves the noise as it was ("line"). Writes a CSV; seeded: a point measures the same frames and
// channels whatever the count, its first N for any count above N.
#include "channel.hpp"
#include "demodulator.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

namespace {

using namespace velmar;

constexpr std::size_t kLead = 8000; // half a second of noise before the transmission and after it
constexpr double kDropFraction = 0.1;

struct Outcome {
    bool decoder = false;
    bool ideal = false;
};

Outcome Trial(const Frame& frame, double esN0Db, double dropDb, bool codec, std::uint64_t dropSeed,
              std::uint64_t noiseSeed, bool showFailure) {
    std::vector<double> signal(kLead, 0.0);
    const auto tx = sim::Transmission(frame);
    signal.insert(signal.end(), tx.begin(), tx.end());
    signal.resize(signal.size() + kLead, 0.0);
    if (codec) {
        sim::AddWhiteNoise(signal, sim::NoiseVariance(esN0Db), noiseSeed);
    }
    const std::vector<int> dropped = sim::DropSymbols(signal, kLead, frame, dropDb, kDropFraction, dropSeed);
    if (!codec) {
        sim::AddWhiteNoise(signal, sim::NoiseVariance(esN0Db), noiseSeed);
    }
    Outcome outcome;
    outcome.ideal = sim::IdealEnergyReceives(signal, kLead, frame);
    const std::vector<float> samples = sim::ToFloat(signal);
    const std::vector<DecodedFrame> frames = DecodeSamples(std::span<const float>(samples));
    for (const DecodedFrame& got : frames) {
        outcome.decoder = outcome.decoder || (got.checkGood && got.bytes == frame);
    }
    if (showFailure && !outcome.decoder) {
        std::string where;
        for (const int k : dropped) {
            where += ' ' + std::to_string(k);
        }
        std::printf("    failed (reference %s), dropped:%s\n", outcome.ideal ? "received" : "failed", where.c_str());
        const auto sent = FrameSymbols(frame);
        for (const DecodedFrame& got : frames) {
            std::string wrong;
            for (std::size_t k = 0; k < sent.size(); ++k) {
                if (got.symbols[k] != sent[k]) {
                    wrong += ' ' + std::to_string(k);
                }
            }
            std::printf("      check %s, Es/N0 %.1f dB, wrong symbols:%s\n", got.checkGood ? "good" : "bad", got.esN0Db,
                        wrong.c_str());
        }
    }
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: decoder_drop_curve OUT.csv [FRAMES_PER_POINT] [--codec-only] [--failures]\n";
    if (argc < 2) {
        std::cerr << usage;
        return 2;
    }
    int frames = 90;
    bool codecOnly = false;
    bool showFailures = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--codec-only") {
            codecOnly = true;
        } else if (arg == "--failures") {
            showFailures = true;
        } else if (!arg.starts_with("--")) {
            frames = std::atoi(arg.c_str());
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    std::ofstream csv(argv[1]);
    csv << "order,drop_db,es_n0_db,ideal,decoder,frames\n";
    for (const bool codec : {true, false}) {
        if (codecOnly && !codec) {
            continue;
        }
        for (const int dropDb : {6, 10, 15}) {
            for (int esN0 = 9; esN0 <= 21; esN0 += 3) {
                std::mt19937_64 random(static_cast<std::uint64_t>(100 * dropDb + esN0));
                int ideal = 0;
                int decoder = 0;
                for (int i = 0; i < frames; ++i) {
                    const Frame frame = sim::RandomFrame(random);
                    const std::uint64_t dropSeed = random();
                    const Outcome outcome = Trial(frame, esN0, dropDb, codec, dropSeed, random(), showFailures);
                    ideal += outcome.ideal ? 1 : 0;
                    decoder += outcome.decoder ? 1 : 0;
                }
                const char* order = codec ? "codec" : "line";
                csv << order << ',' << dropDb << ',' << esN0 << ',' << static_cast<double>(ideal) / frames << ','
                    << static_cast<double>(decoder) / frames << ',' << frames << '\n';
                std::printf("%-5s drop %2d dB  %2d dB  reference %3d  decoder %3d  of %d\n", order, dropDb, esN0, ideal,
                            decoder, frames);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
