// The receiver's input filter.
#include "input_filter.hpp"

#include <algorithm>
#include <numbers>

namespace velmar::receiver {

// Computes a cookbook biquad: w is the corner frequency in radians per sample, alpha sets the
// width of the bend from q, and every coefficient is divided by a0, so the recurrence needs no a0
// term.
Section Section::Make(bool highPass, double frequency, double q) {
    const double w = 2.0 * std::numbers::pi * frequency / kRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double c = std::cos(w);
    Section f;
    // High pass takes (1+c)/2, -(1+c), (1+c)/2 as its numerator; low pass takes (1-c)/2, 1-c,
    // (1-c)/2, so b2 equals b0 in both.
    f.b0_ = (highPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
    f.b1_ = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
    f.b2_ = f.b0_;
    f.a1_ = -2.0 * c / a0;
    f.a2_ = (1.0 - alpha) / a0;
    return f;
}

// A Butterworth high pass at 250 Hz, then two low-pass sections at 1300 Hz whose two Q values
// together make a fourth-order Butterworth low pass.
InputFilter::InputFilter()
    : sections_{Section::Make(true, 250.0, 0.70710678118654752), Section::Make(false, 1300.0, 0.5411961),
                Section::Make(false, 1300.0, 1.3065630)} {}

void InputFilter::Run(std::span<const float> input, float* output) {
    constexpr std::size_t kSettle = 256;
    // Works in blocks of 256 samples: the subnormal and finiteness checks run once per block, not
    // once per sample.
    for (std::size_t at = 0; at < input.size(); at += kSettle) {
        const std::size_t end = std::min(input.size(), at + kSettle);
        // A local copy lets the compiler keep the state in registers; it is stored back only after
        // the block.
        std::array<Section, 3> sections = sections_; // in registers
        for (std::size_t i = at; i < end; ++i) {
            const double x = input[i];
            output[i] =
                static_cast<float>(sections[2].StepUnguarded(sections[1].StepUnguarded(sections[0].StepUnguarded(x))));
        }
        bool finite = true;
        for (Section& section : sections) {
            section.Settle();
            finite = finite && section.Finite();
        }
        sections_ = sections;
        // A non-finite state restarts the whole filter and zeroes this block's output, including
        // any good samples in it; earlier blocks stand.
        if (!finite) {
            *this = InputFilter();
            std::fill(output + at, output + end, 0.0f);
        }
    }
}

void InputFilter::RunTwo(std::array<InputFilter*, 2> filters, std::array<const float*, 2> inputs, std::size_t length,
                         std::array<float*, 2> outputs) {
    using Double2 = double __attribute__((vector_size(16)));
    struct Lanes {
        Double2 b0, b1, b2, a1, a2, x1, x2, y1, y2;
    };
    constexpr std::size_t kSettle = 256;
    for (std::size_t at = 0; at < length; at += kSettle) {
        const std::size_t end = std::min(length, at + kSettle);
        // The lanes are rebuilt from both filters every block, so a restart on one side takes
        // effect at the next block.
        std::array<Lanes, 3> lanes{};
        for (std::size_t j = 0; j < lanes.size(); ++j) {
            const Section& a = filters[0]->sections_[j];
            const Section& b = filters[1]->sections_[j];
            lanes[j] = Lanes{Double2{a.b0_, b.b0_}, Double2{a.b1_, b.b1_}, Double2{a.b2_, b.b2_},
                             Double2{a.a1_, b.a1_}, Double2{a.a2_, b.a2_}, Double2{a.x1_, b.x1_},
                             Double2{a.x2_, b.x2_}, Double2{a.y1_, b.y1_}, Double2{a.y2_, b.y2_}};
        }
        for (std::size_t i = at; i < end; ++i) {
            Double2 y = {inputs[0][i], inputs[1][i]};
            for (Lanes& f : lanes) {
                const Double2 x = y;
                // The same difference equation as StepUnguarded, on both lanes at once.
                y = f.b0 * x + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
                f.x2 = f.x1;
                f.x1 = x;
                f.y2 = f.y1;
                f.y1 = y;
            }
            outputs[0][i] = static_cast<float>(y[0]);
            outputs[1][i] = static_cast<float>(y[1]);
        }
        // Only the state goes back to each side, since the coefficients never change; a restart on
        // one side leaves the other untouched.
        for (std::size_t side = 0; side < 2; ++side) {
            InputFilter& filter = *filters[side];
            bool finite = true;
            for (std::size_t j = 0; j < lanes.size(); ++j) {
                Section& section = filter.sections_[j];
                section.x1_ = lanes[j].x1[side];
                section.x2_ = lanes[j].x2[side];
                section.y1_ = lanes[j].y1[side];
                section.y2_ = lanes[j].y2[side];
                section.Settle();
                finite = finite && section.Finite();
            }
            if (!finite) {
                filter = InputFilter();
                std::fill(outputs[side] + at, outputs[side] + end, 0.0f);
            }
        }
    }
}

} // namespace velmar::receiver
