// How often the decoder reports a wrong frame with a good check code: transmissions too weak or too reverberant to
// decode, where every repair and echo pass runs and each sequence tried has a chance of 1 in 65536 to fit the
// check code by accident. Counts the frames found, the wrong ones among those reported good, and the sequences
// tried per transmission; seeded, so reproducible.
#include "channel.hpp"
#include "demodulator.hpp"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace velmar;

struct Tally {
    int transmissions = 0;
    int good = 0;
    int goodAfterEchoes = 0; // of those, decoded only after the echo passes
    int wrong = 0;           // a good check code on bytes that were not sent
    int failed = 0;          // found, check code bad
    long tried = 0;          // sequences tried over all frames found
    int maxTried = 0;
};

void Trial(Tally& tally, const Frame& frame, double esN0Db, double reverberantDb, std::uint64_t seed) {
    std::vector<double> signal(8000, 0.0);
    const auto tx = sim::Transmission(frame);
    signal.insert(signal.end(), tx.begin(), tx.end());
    signal.resize(signal.size() + 8000, 0.0);
    if (reverberantDb > -99.0) {
        sim::Convolve(signal, sim::RoomResponse(0.5, reverberantDb, seed ^ 0x5eedu));
    }
    sim::AddWhiteNoise(signal, sim::NoiseVariance(esN0Db), seed);
    const std::vector<float> samples = sim::ToFloat(signal);
    ++tally.transmissions;
    for (const DecodedFrame& got : DecodeSamples(std::span<const float>(samples))) {
        tally.tried += got.candidatesTried;
        tally.maxTried = std::max(tally.maxTried, got.candidatesTried);
        if (!got.checkGood) {
            ++tally.failed;
        } else if (got.bytes == frame) {
            ++tally.good;
            tally.goodAfterEchoes += got.echoesCancelled ? 1 : 0;
        } else {
            ++tally.wrong;
            std::printf("  wrong frame: Es/N0 %.1f dB, %d symbols repaired, echoes %s, %d sequences tried\n",
                        got.esN0Db, got.repairedSymbols, got.echoesCancelled ? "cancelled" : "kept",
                        got.candidatesTried);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
    struct Point {
        const char* name;
        double esN0Db;
        double reverberantDb; // below -99: no room
    };
    const Point points[] = {
        {"white noise 4 dB", 4.0, -100.0},
        {"white noise 6 dB", 6.0, -100.0},
        {"room tail 3 dB over the direct sound, RT 0.5 s, 20 dB", 20.0, 3.0},
    };
    Tally total;
    for (const Point& point : points) {
        std::mt19937_64 random(static_cast<std::uint64_t>(point.esN0Db * 10 + point.reverberantDb + 1000));
        Tally tally;
        for (int i = 0; i < frames; ++i) {
            const Frame frame = sim::RandomFrame(random);
            Trial(tally, frame, point.esN0Db, point.reverberantDb, random());
        }
        const int found = tally.good + tally.wrong + tally.failed;
        std::printf("%-55s %5d sent, %5d good (%d after the echo passes), %3d wrong with a good check code, %5d "
                    "failed; %.1f sequences tried per frame found (most %d)\n",
                    point.name, tally.transmissions, tally.good, tally.goodAfterEchoes, tally.wrong, tally.failed,
                    found > 0 ? static_cast<double>(tally.tried) / found : 0.0, tally.maxTried);
        std::fflush(stdout);
        total.wrong += tally.wrong;
        total.failed += tally.failed;
        total.tried += tally.tried;
    }
    std::printf("all: %d wrong frames with a good check code, %d failed; %ld sequences tried in all, so about %.2f "
                "wrong frames expected by chance\n",
                total.wrong, total.failed, total.tried, static_cast<double>(total.tried) / 65536.0);
    return 0;
}
