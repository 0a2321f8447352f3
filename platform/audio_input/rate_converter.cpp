// A Kaiser-windowed sinc prototype split into its polyphase rows, and the streaming loop over them.
#include "rate_converter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>

namespace velmar {

namespace {

constexpr int kTargetRate = 16000;
constexpr double kStopDb = 80.0;
constexpr double kPassPart = 0.15; // of the lower rate: flat band
constexpr double kStopPart = 0.85; // of the lower rate: from here on nothing folds below kPassPart
constexpr std::int64_t kMaxTable = std::int64_t{1} << 20;
constexpr int kLanes = 8; // taps are padded to two vectors of four

int TapsPerPhase(int inputRate) {
    const double lower = std::min(inputRate, kTargetRate);
    // Kaiser's estimate of the length for the attenuation and transition, in input samples, plus a margin.
    const double length = (kStopDb - 8.0) / (2.285 * 2.0 * std::numbers::pi * (kStopPart - kPassPart) * lower /
                                             static_cast<double>(inputRate));
    const int taps = static_cast<int>(std::ceil(length)) + 2;
    return (taps + kLanes - 1) / kLanes * kLanes;
}

std::int64_t Up(int inputRate) {
    return kTargetRate / std::gcd(kTargetRate, inputRate);
}

using Float4 = float __attribute__((vector_size(16)));

Float4 Load(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

bool RateConverter::Supports(int inputRate) {
    return inputRate > 0 && Up(inputRate) * TapsPerPhase(inputRate) <= kMaxTable;
}

RateConverter::RateConverter(int inputRate) {
    const int divisor = std::gcd(kTargetRate, inputRate);
    up_ = kTargetRate / divisor;
    down_ = inputRate / divisor;
    taps_ = TapsPerPhase(inputRate);
    const std::int64_t length = up_ * taps_;
    delay_ = length / 2;
    // The prototype runs at up_ * inputRate; its cut-off lies halfway between the flat band and the stop band.
    const double lower = std::min(inputRate, kTargetRate);
    const double cutoff = 0.5 * (kPassPart + kStopPart) * lower / (static_cast<double>(up_) * inputRate);
    const double beta = 0.1102 * (kStopDb - 8.7);
    const double norm = std::cyl_bessel_i(0.0, beta);
    std::vector<double> prototype(static_cast<std::size_t>(length));
    double sum = 0.0;
    for (std::int64_t j = 0; j < length; ++j) {
        const double x = static_cast<double>(j - delay_);
        const double arg = 2.0 * cutoff * x;
        const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
        const double r = x / static_cast<double>(delay_);
        const double window = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
        prototype[static_cast<std::size_t>(j)] = sinc * window;
        sum += sinc * window;
    }
    // Each phase then sums to about 1: a steady level passes unchanged.
    phases_.resize(static_cast<std::size_t>(length));
    for (std::int64_t p = 0; p < up_; ++p) {
        for (int t = 0; t < taps_; ++t) {
            phases_[static_cast<std::size_t>(p * taps_ + (taps_ - 1 - t))] =
                static_cast<float>(prototype[static_cast<std::size_t>(p + t * up_)] * static_cast<double>(up_) / sum);
        }
    }
    history_.assign(static_cast<std::size_t>(taps_), 0.0f);
    historyStart_ = -taps_;
}

void RateConverter::Process(std::span<const float> input, bool last, std::vector<float>& output) {
    if (ended_) {
        return;
    }
    history_.insert(history_.end(), input.begin(), input.end());
    received_ += static_cast<std::int64_t>(input.size());
    if (last) {
        // Zeros after the end let the last outputs see the whole filter.
        history_.resize(history_.size() + static_cast<std::size_t>(taps_) + 1, 0.0f);
        ended_ = true;
    }
    // The newest input sample that output `produced_` reaches and its phase, stepped on without dividing.
    const std::int64_t step = down_ / up_;
    const std::int64_t phaseStep = down_ % up_;
    std::int64_t newest = (produced_ * down_ + delay_) / up_;
    std::int64_t phase = (produced_ * down_ + delay_) % up_;
    const std::int64_t outputs =
        ended_ ? (received_ * up_ + down_ - 1) / down_ : std::numeric_limits<std::int64_t>::max();
    for (; produced_ < outputs; ++produced_) {
        if (!ended_ && newest >= received_) {
            break;
        }
        const float* x = history_.data() + (newest - taps_ + 1 - historyStart_);
        const float* c = phases_.data() + phase * taps_;
        Float4 a = {0.0f, 0.0f, 0.0f, 0.0f};
        Float4 b = a;
        for (int k = 0; k < taps_; k += kLanes) {
            a += Load(x + k) * Load(c + k);
            b += Load(x + k + 4) * Load(c + k + 4);
        }
        const Float4 s = a + b;
        output.push_back((s[0] + s[1]) + (s[2] + s[3]));
        newest += step;
        phase += phaseStep;
        if (phase >= up_) {
            phase -= up_;
            ++newest;
        }
    }
    // Keep what the next output's filter reaches back to.
    const std::int64_t keepFrom = (produced_ * down_ + delay_) / up_ - taps_ + 1;
    const std::int64_t drop =
        std::clamp<std::int64_t>(keepFrom - historyStart_, 0, static_cast<std::int64_t>(history_.size()));
    history_.erase(history_.begin(), history_.begin() + drop);
    historyStart_ += drop;
}

} // namespace velmar
