// The receiver's input filter: 250 to 1300 Hz in three second-order sections, one sample at a time, over a
// run of samples, or over two channels side by side.
#pragma once

#include "tuning.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <span>

namespace velmar::receiver {

// Second-order IIR section (audio-EQ cookbook), the input filter's building block.
class Section {
public:
    static Section Make(bool highPass, double frequency, double q);
    double Step(double x) {
        const double y = StepUnguarded(x);
        // In digital silence the output decays into subnormal numbers, which are very slow to compute with.
        if (std::abs(y) < kTiny) {
            y1_ = 0.0;
            return 0.0;
        }
        return y;
    }
    // Step without the guard against subnormal numbers, which lengthens the recurrence; Settle() does its work.
    double StepUnguarded(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }
    // Clears a state that decays towards subnormal numbers. Values this small never reach a float sample or
    // change a later sum, so running it every few hundred samples gives what Step gives.
    void Settle() {
        for (double* value : {&x1_, &x2_, &y1_, &y2_}) {
            if (std::abs(*value) < kTiny) {
                *value = 0.0;
            }
        }
    }
    bool Finite() const { return std::isfinite(x1_ + x2_ + y1_ + y2_); }

private:
    friend class InputFilter;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// The input is limited to 250..1300 Hz before anything else: the tone correlators have the side lobes of a
// rectangular window, and a channel that lifts the noise far above the tones (pre-emphasis, a tilt) would
// otherwise pour it into the tones' slots. The sections are gentle so that the three tones keep nearly the
// same delay.
class InputFilter {
public:
    InputFilter();
    float Step(float x) {
        double y = x;
        for (Section& section : sections_) {
            y = section.Step(y);
        }
        // A value the filter cannot hold (from huge input) restarts it rather than poisoning what follows.
        if (!std::isfinite(y)) {
            *this = InputFilter();
            return 0.0f;
        }
        return static_cast<float>(y);
    }
    // Step over a run of samples, several times faster: the guards run every 256 samples, not every sample.
    // `output` may be `input`'s data.
    void Run(std::span<const float> input, float* output);
    // Run of two filters over two inputs of one length at once, one in each half of the processor's vectors of
    // two doubles: the same operations in the same order as Run on each, but the two recurrences, which are what
    // limits the speed, no longer wait for each other.
    static void RunTwo(std::array<InputFilter*, 2> filters, std::array<const float*, 2> inputs, std::size_t length,
                       std::array<float*, 2> outputs);

private:
    std::array<Section, 3> sections_;
};

} // namespace velmar::receiver
