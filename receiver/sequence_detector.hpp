// Sequence detection: the most likely sequence of symbols and their boundaries, by dynamic programming over a
// grid of 4 samples with per-tone non-coherent likelihoods; a backward pass gives every symbol's alternatives.
#pragma once

#include "slot_sums.hpp"
#include "timing.hpp"
#include "tuning.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmar::receiver {

// One way into a symbol: the scores of the previous symbol's starts, aligned with this symbol's, what the step
// costs, and its code for the backtracking (value * 3 + slack + 1).
struct Predecessor {
    const float* scores = nullptr;
    float penalty = 0.0f;
    int code = 0;
};

// For each of `width` starts, the best predecessor's score less its penalty (the first of equal ones; nothing
// better than impossible leaves code 0) plus the slot's own `metric`, and its code. Several starts at a time and
// without branches, which the processor could not predict: the same comparisons in the same order as one by one.
void ChooseBest(std::span<const Predecessor> predecessors, const float* metric, int width, float* out,
                std::uint8_t* codes);

// A sequence of symbols with the grid point where each starts (grid points count from the data start).
struct SymbolPath {
    std::vector<std::uint8_t> symbols;
    std::vector<int> starts;
};

// The best sequence through another value at one symbol.
struct Alternative {
    float margin = 0.0f; // how much less likely than the decision
    int firstDiff = 0;   // first and last symbol where value or start differ from the decision
    int lastDiff = -1;
    SymbolPath path;
};

// The most likely last symbol: its value and grid start, and the score of the whole path with the closing tone.
struct Ending {
    int value = 0;
    int start = 0;
    float score = kImpossible;
};

// Holds its working memory for reuse from transmission to transmission.
class SequenceDetector {
public:
    // Scores every slot of the window and runs the forward pass: the best path into every symbol, value and start.
    void Run(const SlotSums& sums, const Timing& timing);
    // The most likely ending followed by the closing tone; nothing when the stream ends inside the frame.
    std::optional<Ending> BestEnding() const;
    // The path through symbol k of value v at grid start tau: before k as the forward pass chose, after k as the
    // backward pass chose (RunBackward first unless k is the last symbol).
    SymbolPath Backtrack(int k, int v, int tau) const;
    // The backward pass: the best continuation from every symbol, value and start to the closing tone.
    void RunBackward();
    // For every data symbol that has one, the best path through another value there, in the order of symbols.
    std::vector<Alternative> Alternatives(const SymbolPath& decision, float best) const;

    // A stream that ends inside the frame: the symbols of the most likely path up to the end, each path scored
    // up to the end of the stream (the rest after its last whole symbol as the start of one more). Nothing when
    // fewer than the known start's symbols fit.
    struct CutPath {
        int received = 0;
        std::vector<std::uint8_t> symbols; // kSymbolCount values, those not received 0
    };
    std::optional<CutPath> BestCutPath(const SlotSums& sums, const Timing& timing) const;

private:
    // Rows of one symbol and value, padded on both sides with impossible entries so that the inner loops of the
    // sequence detection need no bounds checks.
    static constexpr int kPad = 10;
    std::size_t Index(int k, int v, int tau) const {
        return offset_[static_cast<std::size_t>(k)] +
               static_cast<std::size_t>(v) * static_cast<std::size_t>(hi_[k] - lo_[k] + 1 + 2 * kPad) +
               static_cast<std::size_t>(kPad + tau - lo_[k]);
    }
    static bool Allowed(int k, int v) { return k >= kKnownSymbols || KnownSymbols()[static_cast<std::size_t>(k)] == v; }
    void ScoreSlots(const SlotSums& sums, const Timing& timing);
    void RunForward();

    // Symbol k of value v starting at grid point tau, lo_[k] <= tau <= hi_[k].
    std::array<int, kSymbolCount> lo_{};
    std::array<int, kSymbolCount> hi_{};
    std::array<std::size_t, kSymbolCount + 1> offset_{};
    int gridEnd_ = 0;                       // grid points with a complete slot of every tone lie below this
    std::vector<std::int64_t> gridSamples_; // the sample of each grid point
    std::array<std::vector<float>, kTones> metric_;
    std::vector<float> tail_; // log-likelihood of the closing tone from a grid point on
    std::vector<float> forward_;
    std::vector<std::uint8_t> back_;
    std::vector<float> backward_;
    std::vector<std::uint8_t> ahead_;
};

// Estimated energy per symbol over noise density in dB, (A^2/2) * 325 / (2 s2), of a decided sequence.
double EstimateEsN0(const SlotSums& sums, const Timing& timing, const SymbolPath& path);

} // namespace velmar::receiver
