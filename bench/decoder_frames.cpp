// Not a timing: every field of every frame that the decoder finds in a fixed, seeded set of streams (clean,
// noisy, band-limited, echoes, rooms, clock errors, cut short, pushed in odd pieces, two channels), one line per
// frame. Two builds that print the same text made the same decisions; run it before and after a change to the
// receiver and compare the files.
#include "channel.hpp"
#include "demodulator.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace velmar;

// Every Print writes here; main swaps in the file named by its first argument and closes it at the
// end only when it is not stdout.
std::FILE* out = stdout;

// Prints the count under the trial's name, then three lines per frame; %.17g gives each double
// enough digits to round-trip, so a change in even the last bit of a time or estimate shows when
// two runs' files are compared.
void Print(const std::string& name, const std::vector<DecodedFrame>& frames) {
    std::fprintf(out, "%s: %zu frames\n", name.c_str(), frames.size());
    for (const DecodedFrame& f : frames) {
        std::string bytes;
        for (const std::uint8_t b : f.bytes) {
            char text[4];
            // Two lowercase hex digits per byte, with room for the terminator: 0x0a becomes "0a".
            std::snprintf(text, sizeof text, "%02x", b);
            bytes += text;
        }
        std::string symbols;
        for (const std::uint8_t s : f.symbols) {
            symbols += static_cast<char>('0' + s);
        }
        std::fprintf(out,
                     "  time %.17g data %.17g es/n0 %.17g rate %.17g check %d repaired %d tried %d echoes %d "
                     "received %d\n  bytes %s\n  symbols %s\n",
                     f.time, f.dataTime, f.esN0Db, f.rateFactor, f.checkGood ? 1 : 0, f.repairedSymbols,
                     f.candidatesTried, f.echoesCancelled ? 1 : 0, f.symbolsReceived, bytes.c_str(), symbols.c_str());
    }
}

// Half a second of silence, the transmission, half a second of silence; the channel, then noise (0: none).
std::vector<double> Trial(const Frame& frame, const std::function<void(std::vector<double>&)>& channel, double esN0Db,
                          std::uint64_t seed) {
    std::vector<double> signal(8000, 0.0);
    const auto tx = sim::Transmission(frame);
    signal.insert(signal.end(), tx.begin(), tx.end());
    signal.resize(signal.size() + 8000, 0.0);
    // An empty std::function stands for no channel; calling one would throw
    // std::bad_function_call, so it is tested first.
    if (channel) {
        channel(signal);
    }
    // Noise comes after the channel, so it is neither filtered nor echoed; a level of 0 or below
    // leaves the stream noiseless, as the clean batch uses.
    if (esN0Db > 0.0) {
        sim::AddWhiteNoise(signal, sim::NoiseVariance(esN0Db), seed);
    }
    return signal;
}

// Decodes the whole stream in one call; the streaming runs at the end of main push it in pieces
// instead.
std::vector<DecodedFrame> Decode(const std::vector<double>& signal) {
    const std::vector<float> samples = sim::ToFloat(signal);
    return DecodeSamples(std::span<const float>(samples));
}

// One generator seeded with seed draws, for each trial in this order, the frame, the channel's
// seed and the noise's seed, so a given seed yields the same trials in every build.
void Batch(const std::string& name, int count, std::uint64_t seed, double esN0Db,
           const std::function<void(std::vector<double>&, std::uint64_t)>& channel) {
    std::mt19937_64 random(seed);
    for (int i = 0; i < count; ++i) {
        const Frame frame = sim::RandomFrame(random);
        const std::uint64_t channelSeed = random();
        const std::uint64_t noiseSeed = random();
        std::function<void(std::vector<double>&)> apply;
        if (channel) {
            // Captures channel and channelSeed by reference; apply is called only inside Trial in
            // this same iteration, while both still exist.
            apply = [&](std::vector<double>& x) { channel(x, channelSeed); };
        }
        Print(name + " " + std::to_string(i), Decode(Trial(frame, apply, esN0Db, noiseSeed)));
    }
}

} // namespace

// argv[2] sets n, the trials per batch (default 12); many batches run n / 2, so 6; atoi gives 0
// for a non-number, leaving only the fixed runs.
int main(int argc, char** argv) {
    if (argc > 1) {
        out = std::fopen(argv[1], "w");
        if (out == nullptr) {
            std::perror(argv[1]);
            return 2;
        }
    }
    const int n = argc > 2 ? std::atoi(argv[2]) : 12;
    Batch("clean", 3, 1, 0.0, {});
    for (const double esN0 : {8.0, 9.0, 10.0}) {
        // Seed 10 + the level, so 18, 19 and 20: each level draws its own frames and noise.
        Batch("white " + std::to_string(esN0), n, 10 + static_cast<std::uint64_t>(esN0), esN0, {});
    }
    Batch("voice tilt 10", n, 21, 10.0, [](std::vector<double>& x, std::uint64_t) {
        sim::VoiceBandPass(x);
        sim::Tilt(x, 12.0);
    });
    for (const double ratio : {0.965, 1.02, 1.035}) {
        // All three ratios use seed 30, so the same frames and noise seeds pass through each ratio
        // and only the resampling differs.
        Batch("clock " + std::to_string(ratio), n / 2, 30, 11.0,
              [ratio](std::vector<double>& x, std::uint64_t) { x = sim::Resample(x, ratio); });
    }
    for (const int delay : {3, 12, 25, 40, 70}) {
        for (const double strength : {0.5, -0.7}) {
            // Both strengths at one delay share seed 40 + delay, e.g. 52 for delay 12, whose echo
            // is placed at 12 / 1000.0 = 0.012 with strength 0.5 or -0.7.
            Batch("echo " + std::to_string(delay) + " " + std::to_string(strength), n / 2, 40 + delay, 20.0,
                  [delay, strength](std::vector<double>& x, std::uint64_t) {
                      const sim::Echo echoes[] = {{delay / 1000.0, strength}};
                      sim::AddEchoes(x, echoes);
                  });
        }
        Batch("double echo " + std::to_string(delay), n / 2, 140 + delay, 20.0,
              [delay](std::vector<double>& x, std::uint64_t) {
                  // Two equal echoes, at half and at the whole delay: 40 gives 0.02 and 0.04, both
                  // 0.5; seed 140 + delay.
                  const sim::Echo echoes[] = {{delay / 2000.0, 0.5}, {delay / 1000.0, 0.5}};
                  sim::AddEchoes(x, echoes);
              });
    }
    // Strong echoes, where the echo passes and the list of alternatives work hardest.
    for (const int delay : {6, 15, 30}) {
        for (const double strength : {0.8, 0.9}) {
            Batch("strong echo " + std::to_string(delay) + " " + std::to_string(strength), n / 2, 80 + delay, 20.0,
                  [delay, strength](std::vector<double>& x, std::uint64_t) {
                      const sim::Echo echoes[] = {{delay / 1000.0, strength}};
                      sim::AddEchoes(x, echoes);
                  });
        }
    }
    for (const double rt : {0.3, 0.5, 0.8}) {
        for (const double level : {-3.0, 0.0}) {
            Batch("room " + std::to_string(rt) + " " + std::to_string(level), n / 2, 300, 20.0,
                  [rt, level](std::vector<double>& x, std::uint64_t seed) {
                      // Every room batch uses seed 300, so each time and level meets the same
                      // frames, while the per-trial channel seed feeds RoomResponse.
                      sim::Convolve(x, sim::RoomResponse(rt, level, seed));
                  });
        }
    }
    // As much reverberant as direct energy: many frames need the echo passes, some the list of alternatives.
    Batch("room 0.6 as strong", n, 310, 20.0,
          [](std::vector<double>& x, std::uint64_t seed) { sim::Convolve(x, sim::RoomResponse(0.6, 0.0, seed)); });
    Batch("emphasis clipped 12", n / 2, 50, 12.0, [](std::vector<double>& x, std::uint64_t) {
        sim::PreEmphasis(x);
        sim::LevelAndClip(x, -6.0);
        sim::DeEmphasis(x);
    });

    // Streams cut at many places, clean and noisy: the cut decoding and the transmission without its data.
    {
        std::mt19937_64 random(60);
        const Frame frame = sim::RandomFrame(random);
        const auto whole = Trial(frame, {}, 12.0, 61);
        // Cut ends run 4000, 6311, 8622 and on while below the full length; the first, 4000, falls
        // inside the 8000 samples of leading silence and holds nothing of the transmission.
        for (std::size_t end = 4000; end < whole.size(); end += 2311) {
            Print("cut " + std::to_string(end), Decode(std::vector<double>(whole.begin(), whole.begin() + end)));
        }
    }

    // Several transmissions in one stream, pushed in pieces of odd sizes, as floats and as 16-bit samples.
    {
        std::mt19937_64 random(70);
        std::vector<double> signal;
        for (int i = 0; i < 5; ++i) {
            // The silence before each transmission grows by 4000: 3000, 7000, 11000, 15000, 19000;
            // each of the five transmissions gets other Transmission arguments from its index.
            signal.resize(signal.size() + 3000 + 4000 * static_cast<std::size_t>(i), 0.0);
            const auto tx = sim::Transmission(sim::RandomFrame(random), i % 2 == 0, 0.1 * (i + 1), i + 1);
            signal.insert(signal.end(), tx.begin(), tx.end());
        }
        signal.resize(signal.size() + 5000, 0.0);
        sim::AddWhiteNoise(signal, sim::NoiseVariance(11.0), 71);
        const std::vector<float> samples = sim::ToFloat(signal);
        // The same samples go in pieces of 1, 397, 4096 and 100000, each printed under its own
        // name so the frame lists can be compared.
        for (const std::size_t piece : {1u, 397u, 4096u, 100000u}) {
            Demodulator demodulator;
            std::vector<DecodedFrame> frames;
            for (std::size_t at = 0; at < samples.size(); at += piece) {
                // The last piece is cut to what is left: 1000 samples in pieces of 397 go as 397,
                // 397 and 206.
                demodulator.Push(std::span(samples).subspan(at, std::min(piece, samples.size() - at)));
                // Frames are taken after every push, then once more after Finish for those still
                // pending.
                const auto taken = demodulator.TakeFrames();
                frames.insert(frames.end(), taken.begin(), taken.end());
            }
            demodulator.Finish();
            const auto taken = demodulator.TakeFrames();
            frames.insert(frames.end(), taken.begin(), taken.end());
            Print("stream pieces " + std::to_string(piece), frames);
        }
        std::vector<std::int16_t> whole(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Scaling by 32768 puts 1.0 at 32768, one past the int16 range, so the clamp holds it
            // at 32767; the cast then truncates toward zero.
            whole[i] = static_cast<std::int16_t>(std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f));
        }
        Print("stream 16-bit", DecodeSamples(std::span<const std::int16_t>(whole)));

        // The same stream on two and three channels: one noisier, one silent or shorter.
        std::vector<double> noisy = signal;
        sim::AddWhiteNoise(noisy, sim::NoiseVariance(9.0), 72);
        std::vector<double> echoed = signal;
        const sim::Echo echoes[] = {{0.02, 0.6}};
        sim::AddEchoes(echoed, echoes);
        const std::vector<std::vector<float>> channels = {sim::ToFloat(noisy), samples, sim::ToFloat(echoed)};
        for (const int count : {2, 3}) {
            MultiChannelDemodulator demodulator(count);
            std::vector<DecodedFrame> frames;
            for (std::size_t at = 0; at < samples.size(); at += 5000) {
                std::vector<std::vector<float>> piece;
                for (int c = 0; c < count; ++c) {
                    const auto& channel = channels[static_cast<std::size_t>(c)];
                    const std::size_t size = std::min<std::size_t>(5000, channel.size() - at);
                    piece.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(at),
                                       channel.begin() + static_cast<std::ptrdiff_t>(at + size));
                }
                // Pieces start at multiples of 5000, so for a stream of 100000 samples the third
                // channel is emptied from the piece at 55000 on.
                if (count == 3 && at > samples.size() / 2) {
                    piece[2].clear(); // a channel that stops early counts as silence
                }
                demodulator.Push(piece);
            }
            demodulator.Finish();
            Print("channels " + std::to_string(count), demodulator.TakeFrames());
        }
    }
    if (out != stdout) {
        std::fclose(out);
    }
    return 0;
}
