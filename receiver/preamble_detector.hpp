// Preamble detection: Goertzel energies of the three tones and of the frequencies beside them over blocks of
// 25 ms, summed over a sliding window of 200 ms; a long enough run of windows where 615 Hz dominates is a
// transmission's preamble.
#pragma once

#include "tuning.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velmar::receiver {

// A transmission whose preamble the detector has seen end.
struct Candidate {
    std::int64_t runStart;    // first sample of the preamble, roughly
    std::int64_t preambleEnd; // where the 615 Hz tone stopped dominating, block-exact
    double strength = 0.0;    // how far 615 Hz stood out of the noise beside it at best
};

class PreambleDetector {
public:
    PreambleDetector();

    // Samples left until the current block is complete; Push takes at most this many at a time.
    int BlockRemaining() const { return kBlock - inBlock_; }
    // Adds samples that end at absolute sample `end` (exclusive). A window that completes there takes part only
    // when it ends after `quietUntil` (inside a transmission already decoded nothing starts). Gives the
    // candidate whose preamble has just ended, if any.
    std::optional<Candidate> Push(std::span<const float> samples, std::int64_t end, std::int64_t quietUntil);
    // Ends the stream: a preamble still running is a candidate.
    std::optional<Candidate> Finish();
    // Forgets a run that began before `sample`: it belongs to a transmission that ends there.
    void ForgetRunBefore(std::int64_t sample) {
        if (runStart_ < sample) {
            runWindows_ = 0;
        }
    }

private:
    static constexpr std::size_t kProbes = 3 * kTones; // the tones, then two frequencies beside each
    std::optional<Candidate> CompleteBlock(std::int64_t now, std::int64_t quietUntil);

    std::array<double, kProbes> coefficient_{};
    std::array<double, kProbes> state1_{};
    std::array<double, kProbes> state2_{};
    std::array<std::array<double, kWindowBlocks>, kProbes> history_{};
    std::array<double, kProbes> window_{};
    int historyAt_ = 0;
    int inBlock_ = 0;
    std::int64_t blocks_ = 0;
    int runWindows_ = 0;
    int gapWindows_ = 0;
    std::int64_t runStart_ = 0;
    std::int64_t runEnd_ = 0;
    double runPeak_ = 0.0;     // strongest 615 Hz window of the current run
    double runStrength_ = 0.0; // the most 615 Hz stood out of its noise in the current run
};

} // namespace velmar::receiver
