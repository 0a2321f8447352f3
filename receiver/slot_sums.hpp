// Baseband and slot sums: the window mixed down by each tone and summed up, so that the energy of any tone over
// any stretch of samples is one subtraction; and the log-Bessel table that turns such an energy into a
// likelihood.
#pragma once

#include "tuning.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmar::receiver {

// ln I0(z) - z, tabulated: the log-likelihood of a tone of unknown phase needs it for every slot and tone.
class LogBessel {
public:
    LogBessel();
    float operator()(double z) const {
        const double position = std::clamp(z, 0.0, kMax) * kStepsPerUnit;
        const auto index = static_cast<std::size_t>(position);
        if (index + 1 >= table_.size()) {
            return static_cast<float>(z) + table_.back();
        }
        const double fraction = position - static_cast<double>(index);
        return static_cast<float>(z + table_[index] + fraction * (table_[index + 1] - table_[index]));
    }
    // ln I0(z) - z computed in full: a series below 20, the asymptotic expansion above.
    static double Exact(double z);

private:
    static constexpr double kMax = 512.0;
    static constexpr double kStepsPerUnit = 8.0;
    std::array<float, static_cast<std::size_t>(kMax* kStepsPerUnit) + 2> table_{};
};

const LogBessel& LogI0MinusZ();

// The signal mixed down by each tone, of `omega[v]` radians per sample (phase 0 at the first sample), gently
// low-passed and summed up: sums[v][n] is the sum of the first n values. The one-pole filter adds 6 dB per octave
// to the side lobes of the rectangular slot, so noise that the channel lifted beside the tones stays out of their
// slots.
void MixDownAndSum(const float* input, std::size_t length, const std::array<double, kTones>& omega,
                   std::array<std::vector<Complex>, kTones>& sums);

// The slot sums of one window of samples [WindowStart(), WindowEnd()), absolute sample numbers.
class SlotSums {
public:
    // Sums over the window of `samples`, whose first is absolute sample `first`, for tones `ratio` times their
    // nominal frequencies. The memory of earlier sums is reused.
    void Build(std::span<const float> samples, std::int64_t first, std::int64_t windowStart, std::int64_t windowEnd,
               double ratio);
    // Energy of tone v over the absolute samples [a, b), clamped to the window.
    double Energy(int v, std::int64_t a, std::int64_t b) const {
        a = std::clamp(a, windowStart_, windowEnd_);
        b = std::clamp(b, a, windowEnd_);
        const auto& sums = sums_[static_cast<std::size_t>(v)];
        return std::norm(sums[static_cast<std::size_t>(b - windowStart_)] -
                         sums[static_cast<std::size_t>(a - windowStart_)]);
    }
    // Energy of every tone over [a, b), which must lie inside the window.
    std::array<double, kTones> Energies(std::int64_t a, std::int64_t b) const {
        const auto i = static_cast<std::size_t>(a - windowStart_);
        const auto j = static_cast<std::size_t>(b - windowStart_);
        return {std::norm(sums_[0][j] - sums_[0][i]), std::norm(sums_[1][j] - sums_[1][i]),
                std::norm(sums_[2][j] - sums_[2][i])};
    }
    std::int64_t WindowStart() const { return windowStart_; }
    std::int64_t WindowEnd() const { return windowEnd_; }

private:
    std::int64_t windowStart_ = 0;
    std::int64_t windowEnd_ = 0;
    std::array<std::vector<Complex>, kTones> sums_;
};

} // namespace velmar::receiver
