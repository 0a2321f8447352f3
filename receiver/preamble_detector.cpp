// Preamble detection.
#include "preamble_detector.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmar::receiver {

PreambleDetector::PreambleDetector() {
    for (std::size_t v = 0; v < kTones; ++v) {
        coefficient_[v] = 2.0 * std::cos(2.0 * std::numbers::pi * kToneSymbols[v].frequency / kRate);
        for (std::size_t j = 0; j < 2; ++j) {
            coefficient_[kTones + 2 * v + j] = 2.0 * std::cos(2.0 * std::numbers::pi * kBesideTones[v][j] / kRate);
        }
    }
}

std::optional<Candidate> PreambleDetector::Push(std::span<const float> samples, std::int64_t end,
                                                std::int64_t quietUntil) {
    // The coefficients and states in local copies, which the compiler keeps in registers.
    const std::array<double, kProbes> coefficient = coefficient_;
    std::array<double, kProbes> state1 = state1_;
    std::array<double, kProbes> state2 = state2_;
    for (const float sample : samples) {
        const double x = sample;
        for (std::size_t v = 0; v < kProbes; ++v) {
            const double s = x + coefficient[v] * state1[v] - state2[v];
            state2[v] = state1[v];
            state1[v] = s;
        }
    }
    state1_ = state1;
    state2_ = state2;
    inBlock_ += static_cast<int>(samples.size());
    if (inBlock_ < kBlock) {
        return std::nullopt;
    }
    inBlock_ = 0;
    return CompleteBlock(end, quietUntil);
}

std::optional<Candidate> PreambleDetector::CompleteBlock(std::int64_t now, std::int64_t quietUntil) {
    std::array<double, kProbes> energy{};
    for (std::size_t v = 0; v < kProbes; ++v) {
        energy[v] = state1_[v] * state1_[v] + state2_[v] * state2_[v] - coefficient_[v] * state1_[v] * state2_[v];
        state1_[v] = state2_[v] = 0.0;
        history_[v][static_cast<std::size_t>(historyAt_)] = energy[v];
        // Summed afresh: a running sum keeps a rounding residue of a loud tone after it has gone, which in
        // the silence after a transmission looked like a faint 615 Hz tone.
        window_[v] = 0.0;
        for (const double e : history_[v]) {
            window_[v] += e;
        }
    }
    historyAt_ = (historyAt_ + 1) % kWindowBlocks;
    if (++blocks_ < kWindowBlocks) {
        return std::nullopt;
    }
    // On a clean signal the frequencies beside a tone may sit in a null of another tone's side lobes; the
    // floor keeps such a near-zero from making that tone stand out.
    const double floor = std::max(kSilence, 0.01 * std::max({window_[0], window_[1], window_[2]}));
    std::array<double, kTones> standOut{};
    for (std::size_t v = 0; v < kTones; ++v) {
        const double beside = 0.5 * (window_[kTones + 2 * v] + window_[kTones + 2 * v + 1]);
        standOut[v] = window_[v] / std::max(beside, floor);
    }
    // An echo can lift 615 Hz above the other tones in the data too; the data's 615 Hz is still far weaker
    // than the steady preamble's, so a window that lost most of the run's level ends the preamble. The level
    // is taken once the window has left the preamble's onset: before its echoes arrive the direct sound alone
    // can be several times as strong as the steady tone that they weaken.
    const bool dominant = now > quietUntil && window_[1] > kSilence &&
                          standOut[1] > (runWindows_ < kWindowBlocks + kOnsetBlocks ? kPresence : kPresenceHeld) &&
                          standOut[1] > kDominance * std::max(standOut[0], standOut[2]) && std::isfinite(window_[1]) &&
                          (runWindows_ == 0 || window_[1] > kRunDrop * runPeak_);
    if (dominant) {
        if (runWindows_ == 0) {
            runStart_ = now - kRunStartLead;
            runPeak_ = 0.0;
            runStrength_ = 0.0;
        }
        runStrength_ = std::max(runStrength_, standOut[1]);
        if (runWindows_ >= kWindowBlocks + kOnsetBlocks) {
            runPeak_ = std::max(runPeak_, window_[1]);
        }
        ++runWindows_;
        gapWindows_ = 0;
        runEnd_ = now + kBlock;
    } else if (runWindows_ > 0 && ++gapWindows_ > kMaxGapWindows) {
        std::optional<Candidate> ended;
        if (runWindows_ >= kMinRunWindows) {
            ended = Candidate{runStart_, runEnd_, runStrength_};
        }
        runWindows_ = 0;
        gapWindows_ = 0;
        return ended;
    }
    return std::nullopt;
}

std::optional<Candidate> PreambleDetector::Finish() {
    if (runWindows_ >= kMinRunWindows) {
        runWindows_ = 0;
        return Candidate{runStart_, runEnd_, runStrength_};
    }
    return std::nullopt;
}

} // namespace velmar::receiver
