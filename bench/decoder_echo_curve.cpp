// Frame success rate of the decoder through echoes and rooms at Es/N0 20 dB: single echoes of 1 to 80 ms at
// several strengths, a double echo, and room tails of growing reverberation time. Writes CSVs; seeded: a point
// measures the same frames whichever points are chosen, and its first N frames are the same for any count above N.
#include "channel.hpp"
#include "demodulator.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace velmar;

// Each trial adds noise of a fixed variance set by this value alone, so the energy that echoes and
// room tails add to the signal does not change how much noise follows.
constexpr double kEsN0Db = 20.0;

// One trial: half a second of silence on each side, the room, then the recorder's noise.
bool Success(const Frame& frame, const std::function<void(std::vector<double>&)>& room, std::uint64_t seed,
             bool showFailure) {
    std::vector<double> signal(8000, 0.0);
    const auto tx = sim::Transmission(frame);
    signal.insert(signal.end(), tx.begin(), tx.end());
    signal.resize(signal.size() + 8000, 0.0);
    // The room acts before the noise so the noise, which stands for the recorder's, is not echoed
    // or reverberated with the signal.
    room(signal);
    sim::AddWhiteNoise(signal, sim::NoiseVariance(kEsN0Db), seed);
    const std::vector<float> samples = sim::ToFloat(signal);
    // A frame counts only if one decoded frame has a good check and the very bytes sent; a good
    // check on other bytes is a failure.
    for (const DecodedFrame& got : DecodeSamples(std::span<const float>(samples))) {
        if (got.checkGood && got.bytes == frame) {
            return true;
        }
    }
    if (showFailure) {
        // Decodes the same samples a second time, only on failure, so a passing trial costs a
        // single decode.
        const std::vector<DecodedFrame> frames = DecodeSamples(std::span<const float>(samples));
        if (frames.empty()) {
            std::printf("    failed: no transmission found\n");
        }
        for (const DecodedFrame& got : frames) {
            int wrong = 0;
            std::string where;
            const auto sent = FrameSymbols(frame);
            for (std::size_t k = 0; k < sent.size(); ++k) {
                // Compares position by position over the sent symbols, which needs every decoded
                // frame to hold at least that many symbols.
                if (got.symbols[k] != sent[k]) {
                    ++wrong;
                    where += ' ' + std::to_string(k);
                }
            }
            std::printf(
                "    failed: time %.3f data %.3f received %d check %s, Es/N0 %.1f dB, echoes %s, %d wrong symbols:%s\n",
                got.time, got.dataTime, got.symbolsReceived, got.checkGood ? "good" : "bad", got.esN0Db,
                got.echoesCancelled ? "cancelled" : "kept", wrong, where.c_str());
        }
    }
    return false;
}

// Set from --failures in main and read by Rate for every trial it runs.
bool showFailures = false;

// Returns the share of good frames, e.g. 150 of 200 gives 0.75. Each frame draws from the seeded
// generator in a fixed order (frame, room seed, noise seed), so the first N frames of a seed are
// the same for any count above N.
double Rate(int frames, std::uint64_t seed, const std::function<void(std::vector<double>&, std::uint64_t)>& room) {
    std::mt19937_64 random(seed);
    int good = 0;
    for (int i = 0; i < frames; ++i) {
        const Frame frame = sim::RandomFrame(random);
        // Drawn even for rooms that ignore it, which keeps the generator's sequence the same
        // across room kinds.
        const std::uint64_t roomSeed = random();
        good += Success(
                    frame, [&](std::vector<double>& x) { room(x, roomSeed); }, random(), showFailures)
                    ? 1
                    : 0;
    }
    return static_cast<double>(good) / frames;
}

} // namespace

// A comma-separated list of numbers; empty when the text holds none.
std::set<int> Numbers(const std::string& text) {
    // A set, so repeated numbers collapse; empty items are skipped, so "1,,3" gives {1, 3}; atoi
    // turns a non-number into 0.
    std::set<int> numbers;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        if (!item.empty()) {
            numbers.insert(std::atoi(item.c_str()));
        }
    }
    return numbers;
}

int main(int argc, char** argv) {
    const char* usage =
        "usage: decoder_echo_curve ECHO.csv ROOM.csv [FRAMES_PER_POINT] [--delays MS,...] [--rooms STEP,...]\n"
        "       [--levels DB,...] [--double-only] [--failures]\n"
        "       decoder_echo_curve --close-double [FRAMES] [--failures]\n"
        "  --delays   only these echo delays (ms, 1-80); --delays 0 measures no echoes\n"
        "  --rooms    only these reverberation times (steps of 0.1 s, 1-8); --rooms 0 measures no rooms\n"
        "  --levels   only these tail levels (-10, -6, -3, 0, 3 dB)\n"
        "  --double-only  only the double echo (the single-echo columns are left empty)\n"
        "  --failures prints what each failed frame decoded to\n"
        "  --close-double  only two echoes at random, 5-40 ms at 0.3-0.55 of the strength (no CSV)\n";
    std::vector<std::string> positional;
    std::optional<std::set<int>> delays;
    std::optional<std::set<int>> rooms;
    std::optional<std::set<int>> levels;
    bool doubleOnly = false;
    bool closeDouble = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option without a following value falls through to the "--" branch and prints the
        // usage.
        if ((arg == "--delays" || arg == "--rooms" || arg == "--levels") && i + 1 < argc) {
            (arg == "--delays" ? delays : arg == "--rooms" ? rooms : levels) = Numbers(argv[++i]);
        } else if (arg == "--double-only") {
            doubleOnly = true;
        } else if (arg == "--close-double") {
            closeDouble = true;
        } else if (arg == "--failures") {
            showFailures = true;
        } else if (arg.starts_with("--")) {
            std::cerr << usage;
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    // Handled before the positional check, so this mode needs no CSV names; its one positional is
    // the frame count.
    if (closeDouble) {
        const int frames = positional.empty() ? 200 : std::atoi(positional[0].c_str());
        // Seed 4000 lies outside the ranges used below (1001-1080, 2001-2080, 3001-3008), so this
        // measurement shares no frames with the curves.
        const double rate = Rate(frames, 4000u, [](std::vector<double>& x, std::uint64_t seed) {
            const auto echoes = sim::RandomDoubleEcho(seed);
            sim::AddEchoes(x, echoes);
        });
        std::printf("two echoes at random, 5-40 ms at 0.3-0.55 of the strength: %.3f of %d frames\n", rate, frames);
        return 0;
    }
    if (positional.size() < 2 || positional.size() > 3) {
        std::cerr << usage;
        return 2;
    }
    const int frames = positional.size() > 2 ? std::atoi(positional[2].c_str()) : 200;
    {
        std::ofstream csv(positional[0]);
        csv << "delay_ms,single_0.25,single_0.5,double_0.5,frames\n";
        // The delay in ms becomes seconds for the echo, e.g. 25 becomes 0.025.
        for (int delay = 1; delay <= 80; ++delay) {
            if (delays && !delays->contains(delay)) {
                continue;
            }
            const double d = delay / 1000.0;
            std::vector<double> rates;
            for (const double strength : {0.25, 0.5}) {
                if (doubleOnly) {
                    // -1 marks a column left out; the rate >= 0 test below writes an empty cell
                    // for it, while the console line still prints -1.000.
                    rates.push_back(-1.0);
                    continue;
                }
                // Both strengths use seed 1000 + delay and so the same frames and noise; the two
                // columns differ only in echo strength.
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
            csv << delay;
            for (const double rate : rates) {
                csv << ',';
                if (rate >= 0.0) {
                    csv << rate;
                }
            }
            csv << ',' << frames << '\n';
            std::printf("%2d ms  0.25 %.3f  0.5 %.3f  double %.3f\n", delay, rates[0], rates[1], rates[2]);
            std::fflush(stdout);
        }
    }
    {
        std::ofstream csv(positional[1]);
        csv << "reverberation_time_s,reverberant_-10db,reverberant_-6db,reverberant_-3db,reverberant_0db,"
               "reverberant_3db,frames\n";
        for (int step = 1; step <= 8; ++step) {
            if (rooms && !rooms->contains(step)) {
                continue;
            }
            // Steps 1 to 8 give reverberation times of 0.1 to 0.8 s.
            const double rt = 0.1 * step;
            csv << rt;
            std::printf("RT %.1f s", rt);
            for (const double level : {-10.0, -6.0, -3.0, 0.0, 3.0}) {
                // The comma is written before the level filter, so a left-out level still leaves
                // an empty cell and the columns stay under their headers.
                csv << ',';
                // Levels are matched as whole numbers, e.g. -10.0 against -10, so --levels takes
                // exactly the listed values.
                if (levels && !levels->contains(static_cast<int>(level))) {
                    continue;
                }
                const double rate =
                    Rate(frames, 3000u + static_cast<unsigned>(step), [&](std::vector<double>& x, std::uint64_t seed) {
                        sim::Convolve(x, sim::RoomResponse(rt, level, seed));
                    });
                csv << rate;
                std::printf("  %+.0f dB %.3f", level, rate);
            }
            csv << ',' << frames << '\n';
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
