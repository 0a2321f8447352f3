// Baseband and slot sums, and the log-Bessel table.
#include "slot_sums.hpp"

#include <cmath>
#include <numbers>

namespace velmar::receiver {

LogBessel::LogBessel() {
    for (std::size_t i = 0; i < table_.size(); ++i) {
        table_[i] = static_cast<float>(Exact(static_cast<double>(i) / kStepsPerUnit));
    }
}

double LogBessel::Exact(double z) {
    if (z < 20.0) {
        double term = 1.0;
        double sum = 1.0;
        const double quarter = z * z / 4.0;
        for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
            term *= quarter / (static_cast<double>(k) * k);
            sum += term;
        }
        return std::log(sum) - z;
    }
    const double inv = 1.0 / z;
    return -0.5 * std::log(2.0 * std::numbers::pi * z) + std::log1p(inv / 8.0 + 9.0 * inv * inv / 128.0);
}

const LogBessel& LogI0MinusZ() {
    static const LogBessel table;
    return table;
}

// The three tones run in one pass: their recurrences overlap in the processor instead of waiting for each
// other, and the mixed-down values go straight into the sums. Plain real arithmetic: std::complex multiplication
// checks for infinities on every product.
void MixDownAndSum(const float* input, std::size_t length, const std::array<double, kTones>& omega,
                   std::array<std::vector<Complex>, kTones>& sums) {
    // Each complex value is one vector of two doubles, so one instruction does the real and the imaginary part:
    // the same operations on each as written out for one, in the same order (the oscillator's step as
    // re * c + im * (-s) and im * c + re * s, which are exactly re * c - im * s and re * s + im * c).
    using Double2 = double __attribute__((vector_size(16)));
    using Long2 = long long __attribute__((vector_size(16)));
    const double beta = 1.0 - std::exp(-2.0 * std::numbers::pi * kSlotLowPass / kRate);
    const Double2 magnitude = (Double2)(Long2{0x7FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF});
    struct Tone {
        Double2 stepCos; // cos, cos
        Double2 stepSin; // -(-sin), -sin: the step is cos - i sin
        Double2 oscillator = {1.0, 0.0};
        Double2 smooth = {0.0, 0.0};
        Double2 sum = {0.0, 0.0};
        Complex* out = nullptr;
    };
    std::array<Tone, kTones> tones;
    for (std::size_t v = 0; v < kTones; ++v) {
        const double stepRe = std::cos(omega[v]);
        const double stepIm = -std::sin(omega[v]);
        tones[v].stepCos = Double2{stepRe, stepRe};
        tones[v].stepSin = Double2{-stepIm, stepIm};
        sums[v].resize(length + 1);
        sums[v][0] = 0.0;
        tones[v].out = sums[v].data() + 1;
    }
    const auto step = [&](Tone& tone, double x, std::size_t i) {
        tone.smooth += beta * (x * tone.oscillator - tone.smooth);
        const Double2 size = (Double2)((Long2)tone.smooth & (Long2)magnitude);
        if (size[0] + size[1] < kTiny) {
            tone.smooth = Double2{0.0, 0.0}; // no subnormal numbers in silence
        }
        tone.sum += tone.smooth;
        tone.out[i] = Complex(tone.sum[0], tone.sum[1]);
        const Double2 swapped = {tone.oscillator[1], tone.oscillator[0]};
        tone.oscillator = tone.oscillator * tone.stepCos + swapped * tone.stepSin;
    };
    std::array<Tone, kTones> t = tones; // in registers
    for (std::size_t i = 0; i < length; ++i) {
        const double x = input[i];
        step(t[0], x, i);
        step(t[1], x, i);
        step(t[2], x, i);
        if ((i & 1023u) == 1023u) {
            // Restart the oscillators from the exact phase so that rounding does not accumulate.
            for (std::size_t v = 0; v < kTones; ++v) {
                t[v].oscillator = Double2{std::cos(omega[v] * static_cast<double>(i + 1)),
                                          -std::sin(omega[v] * static_cast<double>(i + 1))};
            }
        }
    }
}

void SlotSums::Build(std::span<const float> samples, std::int64_t first, std::int64_t windowStart,
                     std::int64_t windowEnd, double ratio) {
    windowStart_ = windowStart;
    windowEnd_ = windowEnd;
    std::array<double, kTones> omega{};
    for (std::size_t v = 0; v < kTones; ++v) {
        omega[v] = 2.0 * std::numbers::pi * kToneSymbols[v].frequency * ratio / kRate;
    }
    MixDownAndSum(samples.data() + (windowStart_ - first), static_cast<std::size_t>(windowEnd_ - windowStart_), omega,
                  sums_);
}

} // namespace velmar::receiver
