// The receiver: preamble detection, clock-rate and timing acquisition, sequence detection over the symbol
// segmentation (dynamic programming with per-tone non-coherent likelihoods), and check-code-aided repair.
#include "demodulator.hpp"

#include "frame_fields.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <deque>
#include <limits>
#include <numbers>
#include <utility>

namespace velmar {

namespace {

using Complex = std::complex<double>;

constexpr double kRate = kSampleRate;
constexpr int kTones = 3;

// Detection works on blocks of 25 ms: short enough that a tone 2 % off frequency keeps most of its energy.
constexpr int kBlock = 400;
constexpr int kWindowBlocks = 8;   // the preamble must dominate a window of 200 ms ...
constexpr int kMinRunWindows = 14; // ... for 14 windows (longer than the 250 ms closing tone), ...
constexpr int kMaxGapWindows = 6;  // ... with gaps of at most 6 windows where noise hid it
// Each tone's energy is measured against the noise beside it (two frequencies where no tone lies), so that a
// channel that tilts the noise does not hide the preamble. 615 Hz must stand out of its noise by kPresence and
// by kDominance more than either other tone out of its own.
constexpr std::array<std::array<double, 2>, 3> kBesideTones{{{360.0, 400.0}, {540.0, 700.0}, {790.0, 990.0}}};
constexpr double kPresence = 3.0;
// A run that has lasted past its onset goes on while 615 Hz stands out by kPresenceHeld: a room whose tail cancels
// much of the steady tone leaves it 6 dB or more weaker than its onset. Earlier it would hold on to noise.
constexpr double kPresenceHeld = 2.0;
constexpr double kDominance = 1.5;
constexpr double kSilence = 1e-12; // window energy below which nothing counts as a tone
constexpr double kRunDrop = 0.4;   // a preamble window keeps at least this part of the run's strongest ...
constexpr int kOnsetBlocks = 4;    // ... counted from this many blocks after the run's first whole window
// A run's start is taken this far before the end of its first window, where the tone had most of the window.
constexpr int kRunStartLead = kBlock * kWindowBlocks * 3 / 4;

// The data start lies this far around the sample where the preamble stopped dominating.
constexpr int kSearchBefore = 3600;
constexpr int kSearchAfter = 800;
// Samples needed after that point to hold the longest frame at a 4 % fast clock, its closing tone and margin.
constexpr int kSamplesAfter = kSearchAfter + 128 * 340 * 104 / 100 + 4400;
constexpr int kHistory = 9 * kSampleRate;

// Sequence detection runs on a grid of 4 samples; every symbol length is a multiple of it.
constexpr int kGrid = 4;
constexpr std::array<int, kTones> kGridLength{340 / kGrid, 312 / kGrid, 324 / kGrid};
constexpr float kSlackPenalty = 2.0f; // log-likelihood cost of a symbol 4 samples longer or shorter than nominal
constexpr int kKnownSymbols = 16;     // bytes 0 and 1 are always 01 02
constexpr int kSyncMinMatches = 13;   // known symbols that must be the strongest tone of their slot ...
constexpr int kSyncEchoMatches = 10;  // ... or this many, when only a good check code makes it a frame
constexpr double kSyncMinSnr = 1.5;   // mean per-symbol signal-to-noise of the known symbols
constexpr double kRepairMinEsN0Db = 3.0;
constexpr int kRepairSingles = 16;
constexpr int kRepairPairsFrom = 8;

constexpr double kSlotLowPass = 150.0; // Hz, see MixDownAndSum

// Echo cancellation learns the channel as one complex baseband around the middle of the three tones at 2000
// values per second, from 8 ms before the main path to 120 ms after it: echoes up to 80 ms and the strong part
// of a room's tail.
constexpr double kEchoCentre = 680.0; // Hz
constexpr int kEchoDecimation = 8;
constexpr int kEchoFilterHalf = 96; // the decimating low-pass filter has 2 * 96 + 1 taps
constexpr std::size_t kEchoLead = 16;
constexpr std::size_t kEchoTaps = kEchoLead + 240 + 1;
constexpr std::size_t kEchoHistory = kEchoTaps; // rebuilt values before the window, for the taps' reach
constexpr std::size_t kEchoMainWidth = 4;       // taps on each side of the strongest that belong to the main path
constexpr int kEchoPasses = 5;
constexpr std::size_t kEchoListSize = 8;  // alternatives of the last pass cancelled with, see Decode
constexpr double kEchoReanchor = 8.0;     // samples
constexpr double kEchoRidge = 0.03;       // regularisation, part of the rebuilt signal's energy
constexpr double kEchoThreshold = 0.15;   // an echo tap at least this part of the main path's amplitude is kept
constexpr std::size_t kEchoSpread = 3;    // neighbours kept on each side of such a tap
constexpr double kEchoPreambleLift = 1.4; // see AcquireTiming
constexpr double kNoise1Cap = 1.25;       // see AcquireTiming
constexpr double kTiny = 1e-200;          // far below any sample, far above subnormal numbers
constexpr float kImpossible = -std::numeric_limits<float>::infinity();

// Second-order IIR section (audio-EQ cookbook), the input filter's building block.
class Section {
public:
    static Section Make(bool highPass, double frequency, double q) {
        const double w = 2.0 * std::numbers::pi * frequency / kRate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        const double c = std::cos(w);
        Section f;
        f.b0_ = (highPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
        f.b1_ = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
        f.b2_ = f.b0_;
        f.a1_ = -2.0 * c / a0;
        f.a2_ = (1.0 - alpha) / a0;
        return f;
    }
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
    InputFilter()
        : sections_{Section::Make(true, 250.0, 0.70710678118654752), Section::Make(false, 1300.0, 0.5411961),
                    Section::Make(false, 1300.0, 1.3065630)} {}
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
    void Run(std::span<const float> input, float* output) {
        constexpr std::size_t kSettle = 256;
        for (std::size_t at = 0; at < input.size(); at += kSettle) {
            const std::size_t end = std::min(input.size(), at + kSettle);
            std::array<Section, 3> sections = sections_; // in registers
            for (std::size_t i = at; i < end; ++i) {
                const double x = input[i];
                output[i] = static_cast<float>(
                    sections[2].StepUnguarded(sections[1].StepUnguarded(sections[0].StepUnguarded(x))));
            }
            bool finite = true;
            for (Section& section : sections) {
                section.Settle();
                finite = finite && section.Finite();
            }
            sections_ = sections;
            if (!finite) {
                *this = InputFilter();
                std::fill(output + at, output + end, 0.0f);
            }
        }
    }
    // Run of two filters over two inputs of one length at once, one in each half of the processor's vectors of
    // two doubles: the same operations in the same order as Run on each, but the two recurrences, which are what
    // limits the speed, no longer wait for each other.
    static void RunTwo(std::array<InputFilter*, 2> filters, std::array<const float*, 2> inputs, std::size_t length,
                       std::array<float*, 2> outputs) {
        using Double2 = double __attribute__((vector_size(16)));
        struct Lanes {
            Double2 b0, b1, b2, a1, a2, x1, x2, y1, y2;
        };
        constexpr std::size_t kSettle = 256;
        for (std::size_t at = 0; at < length; at += kSettle) {
            const std::size_t end = std::min(length, at + kSettle);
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
                    y = f.b0 * x + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
                    f.x2 = f.x1;
                    f.x1 = x;
                    f.y2 = f.y1;
                    f.y1 = y;
                }
                outputs[0][i] = static_cast<float>(y[0]);
                outputs[1][i] = static_cast<float>(y[1]);
            }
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

private:
    std::array<Section, 3> sections_;
};

std::array<std::uint8_t, kKnownSymbols> KnownSymbols() {
    Frame start{};
    start[0] = 1;
    start[1] = 2;
    const auto symbols = FrameSymbols(start);
    std::array<std::uint8_t, kKnownSymbols> known{};
    std::copy_n(symbols.begin(), kKnownSymbols, known.begin());
    return known;
}

// ln I0(z) - z, tabulated: the log-likelihood of a tone of unknown phase needs it for every slot and tone.
class LogBessel {
public:
    LogBessel() {
        for (std::size_t i = 0; i < table_.size(); ++i) {
            table_[i] = static_cast<float>(Exact(static_cast<double>(i) / kStepsPerUnit));
        }
    }
    float operator()(double z) const {
        const double position = std::clamp(z, 0.0, kMax) * kStepsPerUnit;
        const auto index = static_cast<std::size_t>(position);
        if (index + 1 >= table_.size()) {
            return static_cast<float>(z) + table_.back();
        }
        const double fraction = position - static_cast<double>(index);
        return static_cast<float>(z + table_[index] + fraction * (table_[index + 1] - table_[index]));
    }

private:
    static constexpr double kMax = 512.0;
    static constexpr double kStepsPerUnit = 8.0;
    static double Exact(double z) {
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
    std::array<float, static_cast<std::size_t>(kMax* kStepsPerUnit) + 2> table_{};
};

const LogBessel& LogI0MinusZ() {
    static const LogBessel table;
    return table;
}

// The signal mixed down by each tone, of `omega[v]` radians per sample (phase 0 at the first sample), gently
// low-passed and summed up: sums[v][n] is the sum of the first n values. The one-pole filter adds 6 dB per octave
// to the side lobes of the rectangular slot, so noise that the channel lifted beside the tones stays out of their
// slots. The three tones run in one pass: their recurrences overlap in the processor instead of waiting for each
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

// Solves A x = b for a Hermitian positive definite A (row-major, n x n) by Cholesky; false if A is not.
bool SolveHermitian(std::vector<Complex>& a, std::vector<Complex>& b, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        double diagonal = a[j * n + j].real();
        for (std::size_t k = 0; k < j; ++k) {
            diagonal -= std::norm(a[j * n + k]);
        }
        if (!(diagonal > 0.0)) {
            return false;
        }
        const double root = std::sqrt(diagonal);
        a[j * n + j] = root;
        for (std::size_t i = j + 1; i < n; ++i) {
            Complex sum = a[i * n + j];
            for (std::size_t k = 0; k < j; ++k) {
                sum -= a[i * n + k] * std::conj(a[j * n + k]);
            }
            a[i * n + j] = sum / root;
        }
    }
    for (std::size_t i = 0; i < n; ++i) { // L y = b
        Complex sum = b[i];
        for (std::size_t k = 0; k < i; ++k) {
            sum -= a[i * n + k] * b[k];
        }
        b[i] = sum / a[i * n + i].real();
    }
    for (std::size_t i = n; i-- > 0;) { // L^H x = y
        Complex sum = b[i];
        for (std::size_t k = i + 1; k < n; ++k) {
            sum -= std::conj(a[k * n + i]) * b[k];
        }
        b[i] = sum / a[i * n + i].real();
    }
    return true;
}

// Solves T x = b for a Hermitian positive definite Toeplitz T whose first column is `column` (T[i][j] =
// column[i - j] below the diagonal, its conjugate above) by Levinson's recursion, in n^2 steps.
bool SolveToeplitz(const std::vector<Complex>& column, const std::vector<Complex>& b, std::vector<Complex>& x) {
    const std::size_t n = column.size();
    // r(d) = T[i][i - d] for d from -(n - 1) to n - 1.
    auto r = [&](std::ptrdiff_t d) {
        return d >= 0 ? column[static_cast<std::size_t>(d)] : std::conj(column[static_cast<std::size_t>(-d)]);
    };
    if (!(column[0].real() > 0.0)) {
        return false;
    }
    std::vector<Complex> g(n + 1);
    std::vector<Complex> h(n + 1);
    std::vector<Complex> y(n + 1); // 1-based below
    for (std::size_t i = 0; i < n; ++i) {
        y[i + 1] = b[i];
    }
    std::vector<Complex> s(n + 1);
    s[1] = y[1] / r(0);
    if (n > 1) {
        g[1] = r(-1) / r(0);
        h[1] = r(1) / r(0);
    }
    for (std::size_t m = 1; m < n; ++m) {
        const std::size_t m1 = m + 1;
        Complex sxn = -y[m1];
        Complex sd = -r(0);
        for (std::size_t j = 1; j <= m; ++j) {
            const Complex rj = r(static_cast<std::ptrdiff_t>(m1 - j));
            sxn += rj * s[j];
            sd += rj * g[m - j + 1];
        }
        if (!(std::norm(sd) > 0.0)) {
            return false;
        }
        s[m1] = sxn / sd;
        for (std::size_t j = 1; j <= m; ++j) {
            s[j] -= s[m1] * g[m - j + 1];
        }
        if (m1 == n) {
            break;
        }
        Complex sgn = -r(-static_cast<std::ptrdiff_t>(m1));
        Complex shn = -r(static_cast<std::ptrdiff_t>(m1));
        Complex sgd = -r(0);
        for (std::size_t j = 1; j <= m; ++j) {
            sgn += r(static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(m1)) * g[j];
            shn += r(static_cast<std::ptrdiff_t>(m1 - j)) * h[j];
            sgd += r(static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(m1)) * h[m - j + 1];
        }
        if (!(std::norm(sgd) > 0.0)) {
            return false;
        }
        g[m1] = sgn / sgd;
        h[m1] = shn / sd;
        std::size_t k = m;
        const std::size_t m2 = (m + 1) >> 1;
        const Complex pp = g[m1];
        const Complex qq = h[m1];
        for (std::size_t j = 1; j <= m2; ++j, --k) {
            const Complex pt1 = g[j];
            const Complex pt2 = g[k];
            const Complex qt1 = h[j];
            const Complex qt2 = h[k];
            g[j] = pt1 - pp * qt2;
            g[k] = pt2 - pp * qt1;
            h[j] = qt1 - qq * pt2;
            h[k] = qt2 - qq * pt1;
        }
    }
    x.assign(s.begin() + 1, s.end());
    for (const Complex& value : x) {
        if (!std::isfinite(value.real()) || !std::isfinite(value.imag())) {
            return false;
        }
    }
    return true;
}

// The low-pass filter that brings the input to the echo canceller's baseband: windowed sinc (Blackman), 600 Hz,
// flat to about 370 Hz and 74 dB down from 830 Hz; unit gain at 0 Hz.
const std::array<double, 2 * kEchoFilterHalf + 1>& EchoLowPass() {
    static const std::array<double, 2 * kEchoFilterHalf + 1> taps = [] {
        std::array<double, 2 * kEchoFilterHalf + 1> t{};
        double sum = 0.0;
        for (int i = -kEchoFilterHalf; i <= kEchoFilterHalf; ++i) {
            const double x = 2.0 * 600.0 / kRate * i;
            const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double w = 2.0 * std::numbers::pi * (i + kEchoFilterHalf) / (2 * kEchoFilterHalf);
            const double window = 0.42 - 0.5 * std::cos(w) + 0.08 * std::cos(2.0 * w);
            t[static_cast<std::size_t>(i + kEchoFilterHalf)] = sinc * window;
            sum += sinc * window;
        }
        for (double& value : t) {
            value /= sum;
        }
        return t;
    }();
    return taps;
}

// x[i] exp(-i omega i), without a low-pass.
void MixDownPlain(const float* input, std::size_t length, double omega, Complex* out) {
    const Complex step = std::polar(1.0, -omega);
    Complex phasor = 1.0;
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = static_cast<double>(input[i]) * phasor;
        phasor *= step;
        if ((i & 1023u) == 1023u) {
            phasor = std::polar(1.0, -omega * static_cast<double>(i + 1));
        }
    }
}

// Every kEchoDecimation-th value of the input through the low-pass filter (centred, so no delay).
void Decimate(const std::vector<Complex>& in, const std::array<double, 2 * kEchoFilterHalf + 1>& lowPass,
              std::vector<Complex>& out) {
    const auto size = static_cast<std::int64_t>(in.size());
    for (std::size_t n = 0; n < out.size(); ++n) {
        const auto centre = static_cast<std::int64_t>(n) * kEchoDecimation;
        const std::int64_t from = std::max<std::int64_t>(centre - kEchoFilterHalf, 0);
        const std::int64_t to = std::min<std::int64_t>(centre + kEchoFilterHalf, size - 1);
        double re = 0.0;
        double im = 0.0;
        for (std::int64_t i = from; i <= to; ++i) {
            const double tap = lowPass[static_cast<std::size_t>(i - centre + kEchoFilterHalf)];
            re += tap * in[static_cast<std::size_t>(i)].real();
            im += tap * in[static_cast<std::size_t>(i)].imag();
        }
        out[n] = Complex(re, im);
    }
}

// A transmission whose preamble the detector has seen end.
struct Candidate {
    std::int64_t runStart;    // first sample of the preamble, roughly
    std::int64_t preambleEnd; // where the 615 Hz tone stopped dominating, block-exact
    double strength = 0.0;    // how far 615 Hz stood out of the noise beside it at best
};

// The outcome of decoding one candidate; no frame when the known start of the frame is not there.
struct Attempt {
    bool found = false;
    DecodedFrame frame;
    std::int64_t endSample = 0; // end of the closing tone
    std::vector<int> starts;    // grid point of each symbol's start on the most likely path
};

// One way into a symbol in the sequence detection: the scores of the previous symbol's starts, aligned with
// this symbol's, what the step costs, and its code for the backtracking.
struct Predecessor {
    const float* scores = nullptr;
    float penalty = 0.0f;
    int code = 0;
};

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

Float4 Load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// For each of `width` starts, the best predecessor's score less its penalty (the first of equal ones; nothing
// better than impossible leaves code 0) plus the slot's own `metric`, and its code. Several starts at a time and
// without branches, which the processor could not predict: the same comparisons in the same order as one by one.
void ChooseBest(std::span<const Predecessor> predecessors, const float* metric, int width, float* out,
                std::uint8_t* codes) {
    // Eight starts at a time in two independent halves, whose comparisons can overlap.
    constexpr int kHalves = 2;
    int i = 0;
    for (; i + 4 * kHalves <= width; i += 4 * kHalves) {
        std::array<Float4, kHalves> best;
        std::array<Int4, kHalves> code{};
        best.fill(Float4{kImpossible, kImpossible, kImpossible, kImpossible});
        for (const Predecessor& p : predecessors) {
            const Int4 pCode = {p.code, p.code, p.code, p.code};
            for (int h = 0; h < kHalves; ++h) {
                const Float4 candidate = Load4(p.scores + i + 4 * h) - p.penalty;
                const Int4 better = candidate > best[h];
                best[h] = better ? candidate : best[h];
                code[h] = better ? pCode : code[h];
            }
        }
        for (int h = 0; h < kHalves; ++h) {
            const Float4 total = best[h] + Load4(metric + i + 4 * h);
            std::memcpy(out + i + 4 * h, &total, sizeof total);
            for (int j = 0; j < 4; ++j) {
                codes[i + 4 * h + j] = static_cast<std::uint8_t>(code[h][j]);
            }
        }
    }
    for (; i < width; ++i) {
        float best = kImpossible;
        int code = 0;
        for (const Predecessor& p : predecessors) {
            const float candidate = p.scores[i] - p.penalty;
            if (candidate > best) {
                best = candidate;
                code = p.code;
            }
        }
        out[i] = best + metric[i];
        codes[i] = static_cast<std::uint8_t>(code);
    }
}

// Decodes one transmission from a window of samples. Holds its working memory for reuse.
class FrameDecoder {
public:
    Attempt Decode(std::span<const float> samples, std::int64_t first, const Candidate& candidate);

private:
    // Energy of tone v over the absolute samples [a, b).
    double Energy(int v, std::int64_t a, std::int64_t b) const {
        a = std::clamp(a, windowStart_, windowEnd_);
        b = std::clamp(b, a, windowEnd_);
        const auto& sums = prefix_[static_cast<std::size_t>(v)];
        return std::norm(sums[static_cast<std::size_t>(b - windowStart_)] -
                         sums[static_cast<std::size_t>(a - windowStart_)]);
    }
    // Log-likelihood ratio of tone v against noise alone over [a, b).
    float SegmentLlr(int v, std::int64_t a, std::int64_t b) const {
        const double magnitude = std::sqrt(Energy(v, a, b));
        const auto length = static_cast<double>(b - a);
        return LogI0MinusZ()(c1_[static_cast<std::size_t>(v)] * magnitude) -
               static_cast<float>(c2_[static_cast<std::size_t>(v)] * length);
    }
    // Absolute sample at nominal offset x (samples at 16000/s of the sender's clock) from the data start.
    std::int64_t SampleAt(double x) const { return t0_ + Round(x * scale_); }
    // Nearest whole sample; llround is a library call, and this runs for every slot of every tone.
    static std::int64_t Round(double x) { return static_cast<std::int64_t>(std::floor(x + 0.5)); }

    double EstimateRate(std::span<const float> samples, std::int64_t first, std::int64_t a, std::int64_t b) const;
    void BuildPrefixSums(std::span<const float> samples, std::int64_t first);
    bool AcquireTiming(const Candidate& candidate, std::int64_t preambleA, std::int64_t preambleB);
    enum class Repair { kNone, kSingles, kFull };
    Attempt DetectSequence(Repair repair = Repair::kFull);
    Attempt DecodeCut() const;
    bool CancelEchoes(std::span<const float> samples, std::int64_t first,
                      const std::array<std::uint8_t, kSymbolCount>& symbols, const std::vector<int>& starts);
    void RunSequenceDetection();
    void RunBackward();
    std::vector<std::uint8_t> Backtrack(int k, int v, int tau, std::vector<int>* taus) const;
    double EstimateEsN0(const std::vector<std::uint8_t>& symbols, const std::vector<int>& taus) const;

    // Rows of one symbol and value, padded on both sides with impossible entries so that the inner loops of the
    // sequence detection need no bounds checks.
    static constexpr int kPad = 10;
    std::size_t Index(int k, int v, int tau) const {
        return offset_[static_cast<std::size_t>(k)] +
               static_cast<std::size_t>(v) * static_cast<std::size_t>(hi_[k] - lo_[k] + 1 + 2 * kPad) +
               static_cast<std::size_t>(kPad + tau - lo_[k]);
    }
    bool Allowed(int k, int v) const { return k >= kKnownSymbols || known_[static_cast<std::size_t>(k)] == v; }

    std::array<std::uint8_t, kKnownSymbols> known_ = KnownSymbols();
    double ratio_ = 1.0; // received frequency over nominal
    double scale_ = 1.0; // received samples per nominal sample, 1 / ratio_
    std::int64_t windowStart_ = 0;
    std::int64_t windowEnd_ = 0;
    std::int64_t t0_ = 0;
    std::vector<Complex> received_; // the window as one baseband for learning the channel, see CancelEchoes
    std::vector<float> cleaned_;    // the window with the echoes taken away
    std::array<std::vector<Complex>, kTones> prefix_;
    std::array<double, kTones> noise_{};     // noise energy per sample in each tone's slot
    std::array<double, kTones> amplitude_{}; // received peak amplitude of each tone
    std::array<double, kTones> c1_{};
    std::array<double, kTones> c2_{};

    // Sequence detection state: symbol k of value v starting at grid point tau, lo_[k] <= tau <= hi_[k].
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
    bool uncertainStart_ = false; // the last timing found the known start only as an echo leaves it, see AcquireTiming
    // The least certain other sequences of the last repair, most likely first: symbols and grid starts.
    std::vector<std::pair<std::vector<std::uint8_t>, std::vector<int>>> alternatives_;
};

double FrameDecoder::EstimateRate(std::span<const float> samples, std::int64_t first, std::int64_t a,
                                  std::int64_t b) const {
    // Phase turn between 200-sample sums of the preamble at growing lags: each lag refines the frequency within
    // the ambiguity that the previous one leaves. Sums of silence weigh nothing.
    constexpr int kLength = 200;
    const double nominal = kToneSymbols[kPreambleSymbol].frequency;
    const Complex step = std::polar(1.0, -2.0 * std::numbers::pi * nominal / kRate);
    std::vector<Complex> sums;
    Complex phasor = 1.0;
    for (std::int64_t start = a; start + kLength <= b; start += kLength) {
        Complex sum = 0.0;
        for (int i = 0; i < kLength; ++i) {
            sum += static_cast<double>(samples[static_cast<std::size_t>(start + i - first)]) * phasor;
            phasor *= step;
        }
        phasor /= std::abs(phasor);
        sums.push_back(sum);
    }
    double offset = 0.0; // Hz
    for (const std::size_t lag : {1, 4, 16, 48}) {
        if (sums.size() < 2 * lag) {
            break;
        }
        Complex turn = 0.0;
        for (std::size_t j = lag; j < sums.size(); ++j) {
            turn += sums[j] * std::conj(sums[j - lag]);
        }
        const double seconds = static_cast<double>(lag * kLength) / kRate;
        turn *= std::polar(1.0, -2.0 * std::numbers::pi * offset * seconds);
        offset += std::arg(turn) / (2.0 * std::numbers::pi * seconds);
    }
    const double ratio = (nominal + offset) / nominal;
    return std::isfinite(ratio) ? std::clamp(ratio, 0.96, 1.04) : 1.0;
}

void FrameDecoder::BuildPrefixSums(std::span<const float> samples, std::int64_t first) {
    std::array<double, kTones> omega{};
    for (std::size_t v = 0; v < kTones; ++v) {
        omega[v] = 2.0 * std::numbers::pi * kToneSymbols[v].frequency * ratio_ / kRate;
    }
    MixDownAndSum(samples.data() + (windowStart_ - first), static_cast<std::size_t>(windowEnd_ - windowStart_), omega,
                  prefix_);
}

bool FrameDecoder::AcquireTiming(const Candidate& candidate, std::int64_t preambleA, std::int64_t preambleB) {
    // Noise in the slots of tones 0 and 2 and the amplitude of tone 1 from the preamble.
    const auto chunk = static_cast<std::int64_t>(Round(312.0 * scale_));
    std::array<double, kTones> preambleEnergy{};
    int chunks = 0;
    for (std::int64_t a = preambleA; a + chunk <= preambleB; a += chunk, ++chunks) {
        for (int v = 0; v < kTones; ++v) {
            preambleEnergy[static_cast<std::size_t>(v)] += Energy(v, a, a + chunk);
        }
    }
    if (chunks < 4) {
        return false;
    }
    const double perChunk = static_cast<double>(chunks) * static_cast<double>(chunk);
    noise_[0] = preambleEnergy[0] / perChunk;
    noise_[2] = preambleEnergy[2] / perChunk;
    noise_[1] = 0.5 * (noise_[0] + noise_[2]);

    // Timing: the known symbols of bytes 01 02, preceded by the preamble tone, matched at every candidate start.
    std::array<double, kKnownSymbols + 2> bounds{}; // nominal offsets of the known slots from the data start
    bounds[0] = -312.0;
    bounds[1] = 0.0;
    for (int k = 0; k < kKnownSymbols; ++k) {
        bounds[static_cast<std::size_t>(k + 2)] =
            bounds[static_cast<std::size_t>(k + 1)] + kToneSymbols[known_[static_cast<std::size_t>(k)]].samples;
    }
    auto score = [&](std::int64_t start) {
        double total = 0.0;
        for (int k = -1; k < kKnownSymbols; ++k) {
            const int v = k < 0 ? kPreambleSymbol : known_[static_cast<std::size_t>(k)];
            const std::int64_t a = start + Round(bounds[static_cast<std::size_t>(k + 1)] * scale_);
            const std::int64_t b = start + Round(bounds[static_cast<std::size_t>(k + 2)] * scale_);
            const double length = static_cast<double>(b - a);
            for (int u = 0; u < kTones; ++u) {
                const double level = std::sqrt(Energy(u, a, b) / (noise_[static_cast<std::size_t>(u)] * length));
                total += u == v ? level : -0.5 * level;
            }
        }
        return total;
    };
    const std::int64_t earliest =
        std::max(candidate.preambleEnd - kSearchBefore, preambleB + static_cast<std::int64_t>(Round(312.0 * scale_)));
    const std::int64_t latest = std::min(candidate.preambleEnd + kSearchAfter,
                                         windowEnd_ - static_cast<std::int64_t>(Round(bounds.back() * scale_)));
    if (latest < earliest) {
        return false;
    }
    double best = -std::numeric_limits<double>::infinity();
    std::int64_t bestStart = earliest;
    for (std::int64_t start = earliest; start <= latest; start += 8) {
        const double value = score(start);
        if (value > best) {
            best = value;
            bestStart = start;
        }
    }
    const std::int64_t coarse = bestStart;
    for (std::int64_t start = std::max(earliest, coarse - 8); start <= std::min(latest, coarse + 8); ++start) {
        const double value = score(start);
        if (value > best) {
            best = value;
            bestStart = start;
        }
    }
    t0_ = bestStart;

    // The known symbols must be there; they also give the amplitudes of tones 0 and 2 and the noise of tone 1.
    int matches = 0;
    int plainMatches = 0;
    std::array<double, kTones> present{};
    std::array<int, kTones> presentCount{};
    std::vector<double>
        noise1; // tone 1's energy per sample in the slots where neither the symbol nor its neighbours use it
    std::array<std::array<double, kTones>, kKnownSymbols> energies{};
    std::array<double, kKnownSymbols> lengths{};
    for (int k = 0; k < kKnownSymbols; ++k) {
        const std::int64_t a = SampleAt(bounds[static_cast<std::size_t>(k + 1)]);
        const std::int64_t b = SampleAt(bounds[static_cast<std::size_t>(k + 2)]);
        const int v = known_[static_cast<std::size_t>(k)];
        lengths[static_cast<std::size_t>(k)] = static_cast<double>(b - a);
        // The symbol's tone must stand out, either against each tone's noise (a tilted channel) or in plain
        // energy (a channel whose echoes, not noise, fill the other tones' slots).
        double strongestOther = 0.0;
        double strongestOtherEnergy = 0.0;
        for (int u = 0; u < kTones; ++u) {
            const double energy = Energy(u, a, b);
            energies[static_cast<std::size_t>(k)][static_cast<std::size_t>(u)] = energy;
            if (u != v) {
                strongestOther = std::max(strongestOther,
                                          energy / (noise_[static_cast<std::size_t>(u)] * static_cast<double>(b - a)));
                strongestOtherEnergy = std::max(strongestOtherEnergy, energy);
            }
        }
        const double own = energies[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)];
        matches += own / (noise_[static_cast<std::size_t>(v)] * static_cast<double>(b - a)) > strongestOther ? 1 : 0;
        plainMatches += own > strongestOtherEnergy ? 1 : 0;
        const double length = static_cast<double>(b - a);
        present[static_cast<std::size_t>(v)] += 4.0 *
                                                (energies[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] -
                                                 noise_[static_cast<std::size_t>(v)] * length) /
                                                (length * length);
        presentCount[static_cast<std::size_t>(v)] += 1;
        const int before = k == 0 ? kPreambleSymbol : known_[static_cast<std::size_t>(k - 1)];
        const int after = k + 1 < kKnownSymbols ? known_[static_cast<std::size_t>(k + 1)] : -1;
        if (v != 1 && before != 1 && after != 1) {
            noise1.push_back(energies[static_cast<std::size_t>(k)][1] / static_cast<double>(b - a));
        }
    }
    if (!noise1.empty()) {
        // The first known symbols also hold the preamble's echoes, which are not noise: values far above the
        // median are left out (white noise gives one beyond 8 times the median in about 250).
        std::vector<double> sorted = noise1;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
        const double limit = 8.0 * sorted[sorted.size() / 2];
        double sum = 0.0;
        int count = 0;
        for (const double value : noise1) {
            if (value <= limit) {
                sum += value;
                ++count;
            }
        }
        // Echoes of the data (of tone 1 two or three symbols earlier) can fill these slots as well. Noise that
        // the channel tilts is at 615 Hz no stronger than at both 470 and 889 Hz, measured in the preamble.
        noise_[1] = std::min(sum / std::max(count, 1), kNoise1Cap * std::max(noise_[0], noise_[2]));
    }
    amplitude_[1] = 2.0 *
                    std::sqrt(std::max(preambleEnergy[1] / chunks - noise_[1] * static_cast<double>(chunk), 0.0)) /
                    static_cast<double>(chunk);
    // The preamble's steady tone holds its echoes added in one fixed phase, which can lift it far above what a
    // data symbol's tone keeps; then the two known symbols of tone 1 tell its amplitude better.
    const double knownAmplitude1 = std::sqrt(std::max(present[1] / std::max(presentCount[1], 1), 0.0));
    if (amplitude_[1] > kEchoPreambleLift * knownAmplitude1) {
        amplitude_[1] = knownAmplitude1;
    }
    for (int v : {0, 2}) {
        const auto count = static_cast<double>(presentCount[static_cast<std::size_t>(v)]);
        amplitude_[static_cast<std::size_t>(v)] =
            std::sqrt(std::max(present[static_cast<std::size_t>(v)] / count, 0.0));
    }
    // Floors keep the metric finite on a clean digital signal and on a tone the channel nearly removed.
    const double strongest = std::max({amplitude_[0], amplitude_[1], amplitude_[2]});
    if (!(strongest > 0.0) || !std::isfinite(strongest)) {
        return false;
    }
    double syncSnr = 0.0;
    for (int k = 0; k < kKnownSymbols; ++k) {
        const int v = known_[static_cast<std::size_t>(k)];
        const double noiseEnergy = noise_[static_cast<std::size_t>(v)] * lengths[static_cast<std::size_t>(k)];
        syncSnr += (energies[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] - noiseEnergy) / noiseEnergy;
    }
    syncSnr /= kKnownSymbols;
    // Strong echoes of the symbols one and two before (alternating 0 and 2 in the known start) can weaken a
    // known symbol below its neighbours' echoes; such a start is followed only to a good check code.
    uncertainStart_ = std::max(matches, plainMatches) < kSyncMinMatches;
    if (std::max(matches, plainMatches) < kSyncEchoMatches || !(syncSnr >= kSyncMinSnr)) {
        return false;
    }
    for (int v = 0; v < kTones; ++v) {
        auto& amplitude = amplitude_[static_cast<std::size_t>(v)];
        auto& noise = noise_[static_cast<std::size_t>(v)];
        amplitude = std::max(amplitude, 0.1 * strongest);
        noise = std::max(noise, 1e-4 * strongest * strongest);
        c1_[static_cast<std::size_t>(v)] = amplitude / noise;
        c2_[static_cast<std::size_t>(v)] = amplitude * amplitude / (4.0 * noise);
    }
    return true;
}

void FrameDecoder::RunSequenceDetection() {
    // Ranges of the start of each symbol on the grid, each step one symbol length plus or minus one grid point.
    lo_[0] = hi_[0] = 0;
    for (int k = 1; k < kSymbolCount; ++k) {
        int shortest = kGridLength[0];
        int longest = 0;
        for (int v = 0; v < kTones; ++v) {
            if (Allowed(k - 1, v)) {
                shortest = std::min(shortest, kGridLength[static_cast<std::size_t>(v)]);
                longest = std::max(longest, kGridLength[static_cast<std::size_t>(v)]);
            }
        }
        lo_[k] = lo_[k - 1] + shortest - 1;
        hi_[k] = hi_[k - 1] + longest + 1;
    }
    offset_[0] = 0;
    for (int k = 0; k < kSymbolCount; ++k) {
        offset_[static_cast<std::size_t>(k + 1)] =
            offset_[static_cast<std::size_t>(k)] + static_cast<std::size_t>(kTones * (hi_[k] - lo_[k] + 1 + 2 * kPad));
    }

    // Slot metrics at every grid point up to the end of the longest frame and its closing tone.
    const int lastEnd = hi_[kSymbolCount - 1] + kGridLength[0] + 1;
    gridEnd_ = lastEnd + kGridLength[1];
    // Every symbol length is a whole number of grid points, so the sample of each grid point, found once, is the
    // start of some slots and the end of others.
    gridSamples_.resize(static_cast<std::size_t>(lastEnd + kGridLength[0] + 1));
    for (std::size_t tau = 0; tau < gridSamples_.size(); ++tau) {
        gridSamples_[tau] = SampleAt(static_cast<double>(tau * kGrid));
    }
    for (int v = 0; v < kTones; ++v) {
        auto& metric = metric_[static_cast<std::size_t>(v)];
        metric.assign(static_cast<std::size_t>(gridEnd_ + 1), kImpossible);
        const int length = kGridLength[static_cast<std::size_t>(v)];
        // Tone 1 also scores the closing tone after the latest possible end.
        const int needed = v == 1 ? lastEnd : hi_[kSymbolCount - 1];
        for (int tau = 0; tau <= needed; ++tau) {
            const std::int64_t a = gridSamples_[static_cast<std::size_t>(tau)];
            const std::int64_t b = gridSamples_[static_cast<std::size_t>(tau + length)];
            if (b > windowEnd_) {
                break;
            }
            metric[static_cast<std::size_t>(tau)] = SegmentLlr(v, a, b);
        }
    }
    // The closing tone after the last symbol, scored up to a common end so that every ending covers as much
    // signal; 312-sample pieces, as its phase is unrelated to the data's.
    const std::int64_t commonEnd = std::min(windowEnd_, SampleAt(static_cast<double>(lastEnd * kGrid + 312)));
    tail_.assign(static_cast<std::size_t>(lastEnd + 1), kImpossible);
    for (int e = lo_[kSymbolCount - 1] + kGridLength[1] - 1; e <= lastEnd; ++e) {
        if (SampleAt(static_cast<double>(e * kGrid)) > commonEnd) {
            break;
        }
        float total = 0.0f;
        int piece = e;
        while (SampleAt(static_cast<double>((piece + kGridLength[1]) * kGrid)) <= commonEnd) {
            total += metric_[1][static_cast<std::size_t>(piece)];
            piece += kGridLength[1];
        }
        const std::int64_t a = SampleAt(static_cast<double>(piece * kGrid));
        if (commonEnd > a) {
            total += SegmentLlr(1, a, commonEnd);
        }
        tail_[static_cast<std::size_t>(e)] = total;
    }

    forward_.assign(offset_.back(), kImpossible);
    back_.assign(offset_.back(), 0);
    for (int v = 0; v < kTones; ++v) {
        if (Allowed(0, v)) {
            forward_[Index(0, v, 0)] = metric_[static_cast<std::size_t>(v)][0];
        }
    }
    for (int k = 1; k < kSymbolCount; ++k) {
        for (int v = 0; v < kTones; ++v) {
            if (!Allowed(k, v)) {
                continue;
            }
            // The predecessors in the order they are compared (the first of equal scores wins): value u, then
            // slack. Each started at tau - length(u) - slack; the padding covers starts out of its range.
            std::array<Predecessor, 2 * 3> predecessors{};
            int count = 0;
            for (int u = 0; u < kTones; ++u) {
                if (u == v || !Allowed(k - 1, u)) {
                    continue;
                }
                for (int slack = -1; slack <= 1; ++slack) {
                    predecessors[static_cast<std::size_t>(count++)] = {
                        &forward_[Index(k - 1, u, lo_[k] - kGridLength[static_cast<std::size_t>(u)] - slack)],
                        slack == 0 ? 0.0f : kSlackPenalty, u * 3 + slack + 1};
                }
            }
            ChooseBest(std::span(predecessors).first(static_cast<std::size_t>(count)),
                       metric_[static_cast<std::size_t>(v)].data() + lo_[k], hi_[k] - lo_[k] + 1,
                       &forward_[Index(k, v, lo_[k])], &back_[Index(k, v, lo_[k])]);
        }
    }
}

void FrameDecoder::RunBackward() {
    backward_.assign(offset_.back(), kImpossible);
    ahead_.assign(offset_.back(), 0);
    const int last = kSymbolCount - 1;
    for (int v = 0; v < kTones; ++v) {
        for (int tau = lo_[last]; tau <= hi_[last]; ++tau) {
            const int end = tau + kGridLength[static_cast<std::size_t>(v)];
            backward_[Index(last, v, tau)] =
                end < static_cast<int>(tail_.size()) ? tail_[static_cast<std::size_t>(end)] : kImpossible;
        }
    }
    for (int k = last - 1; k >= 0; --k) {
        for (int v = 0; v < kTones; ++v) {
            if (!Allowed(k, v)) {
                continue;
            }
            for (int w = 0; w < kTones; ++w) {
                if (w == v || !Allowed(k + 1, w)) {
                    continue;
                }
                for (int slack = -1; slack <= 1; ++slack) {
                    const float penalty = slack == 0 ? 0.0f : kSlackPenalty;
                    const auto code = static_cast<std::uint8_t>(w * 3 + slack + 1);
                    const int shift = kGridLength[static_cast<std::size_t>(v)] + slack;
                    const float* metric =
                        &metric_[static_cast<std::size_t>(w)][static_cast<std::size_t>(lo_[k] + shift)];
                    const float* next = &backward_[Index(k + 1, w, lo_[k] + shift)];
                    float* out = &backward_[Index(k, v, lo_[k])];
                    std::uint8_t* pointer = &ahead_[Index(k, v, lo_[k])];
                    const int width = hi_[k] - lo_[k] + 1;
                    for (int i = 0; i < width; ++i) {
                        const float candidate = metric[i] + next[i] - penalty;
                        const bool better = candidate > out[i];
                        out[i] = better ? candidate : out[i];
                        pointer[i] = better ? code : pointer[i];
                    }
                }
            }
        }
    }
}

std::vector<std::uint8_t> FrameDecoder::Backtrack(int k, int v, int tau, std::vector<int>* taus) const {
    std::vector<std::uint8_t> symbols(kSymbolCount, 0);
    std::vector<int> starts(kSymbolCount, 0);
    int value = v;
    int start = tau;
    for (int j = k; j >= 0; --j) {
        symbols[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(value);
        starts[static_cast<std::size_t>(j)] = start;
        if (j == 0) {
            break;
        }
        const std::uint8_t code = back_[Index(j, value, start)];
        const int u = code / 3;
        const int slack = code % 3 - 1;
        start -= kGridLength[static_cast<std::size_t>(u)] + slack;
        value = u;
    }
    value = v;
    start = tau;
    for (int j = k; j + 1 < kSymbolCount; ++j) {
        const std::uint8_t code = ahead_[Index(j, value, start)];
        const int w = code / 3;
        const int slack = code % 3 - 1;
        start += kGridLength[static_cast<std::size_t>(value)] + slack;
        value = w;
        symbols[static_cast<std::size_t>(j + 1)] = static_cast<std::uint8_t>(value);
        starts[static_cast<std::size_t>(j + 1)] = start;
    }
    if (taus != nullptr) {
        *taus = std::move(starts);
    }
    return symbols;
}

double FrameDecoder::EstimateEsN0(const std::vector<std::uint8_t>& symbols, const std::vector<int>& taus) const {
    // Noise from the slot of the tone that neither the symbol nor its neighbours use; signal from the symbol's own.
    std::array<double, kTones> noise{};
    std::array<int, kTones> noiseCount{};
    for (int k = 1; k + 1 < kSymbolCount; ++k) {
        const int before = symbols[static_cast<std::size_t>(k - 1)];
        const int after = symbols[static_cast<std::size_t>(k + 1)];
        const int v = symbols[static_cast<std::size_t>(k)];
        if (before != after) {
            continue;
        }
        const int u = 3 - before - v;
        const std::int64_t a = SampleAt(taus[static_cast<std::size_t>(k)] * kGrid);
        const std::int64_t b =
            SampleAt(taus[static_cast<std::size_t>(k)] * kGrid + kToneSymbols[static_cast<std::size_t>(v)].samples);
        noise[static_cast<std::size_t>(u)] += Energy(u, a, b) / static_cast<double>(b - a);
        noiseCount[static_cast<std::size_t>(u)] += 1;
    }
    double total = 0.0;
    for (int k = 0; k < kSymbolCount; ++k) {
        const int v = symbols[static_cast<std::size_t>(k)];
        const double n = noiseCount[static_cast<std::size_t>(v)] >= 4
                             ? noise[static_cast<std::size_t>(v)] / noiseCount[static_cast<std::size_t>(v)]
                             : noise_[static_cast<std::size_t>(v)];
        const std::int64_t a = SampleAt(taus[static_cast<std::size_t>(k)] * kGrid);
        const std::int64_t b =
            SampleAt(taus[static_cast<std::size_t>(k)] * kGrid + kToneSymbols[static_cast<std::size_t>(v)].samples);
        const double length = static_cast<double>(b - a);
        total += (Energy(v, a, b) - n * length) / (n * length * length) * 325.0 * scale_;
    }
    return 10.0 * std::log10(std::max(total / kSymbolCount, 1e-3));
}

bool FrameDecoder::CancelEchoes(std::span<const float> samples, std::int64_t first,
                                const std::array<std::uint8_t, kSymbolCount>& symbols, const std::vector<int>& starts) {
    if (starts.size() != static_cast<std::size_t>(kSymbolCount)) {
        return false;
    }
    const auto& lowPass = EchoLowPass();
    const double omega = 2.0 * std::numbers::pi * kEchoCentre * ratio_ / kRate;
    const auto windowLength = static_cast<std::size_t>(windowEnd_ - windowStart_);
    const std::size_t count = windowLength / kEchoDecimation; // baseband values of the received window
    // The received window as one complex baseband around the middle of the three tones, 2000 values per second.
    if (received_.size() != count) {
        std::vector<Complex> mixed(windowLength);
        MixDownPlain(samples.data() + (windowStart_ - first), windowLength, omega, mixed.data());
        received_.assign(count, 0.0);
        Decimate(mixed, lowPass, received_);
    }

    // The transmission as the decisions say it was sent, at the received clock: the preamble's tone up to the
    // data start, the symbols, then the closing tone. One unknown phase remains, which the channel absorbs.
    // Each symbol follows the sender's timeline, which the grid and the slack of the sequence detection only
    // approximate (a start a few samples off gives the rebuilt tone a phase error of tens of degrees); the
    // timeline moves where the detection's placement departs from it, after a wrong decision of another length.
    // The phase is the sender's continuous phase, which a wrong decision hardly moves (every symbol is within
    // 1.3 % of a whole number of periods).
    std::vector<double> symbolStart(kSymbolCount + 1);
    std::vector<double> symbolPhase(kSymbolCount + 1);
    double nominalPhase = kPreambleSamples * kToneSymbols[kPreambleSymbol].increment;
    double nominal = 0.0; // the symbol's nominal offset from the data start
    double anchor = 0.0;  // received samples by which the timeline was moved
    for (int k = 0; k <= kSymbolCount; ++k) {
        const double placed = k < kSymbolCount
                                  ? static_cast<double>(starts[static_cast<std::size_t>(k)] * kGrid)
                                  : static_cast<double>(starts.back() * kGrid + kToneSymbols[symbols.back()].samples);
        double expected = static_cast<double>(t0_) + nominal * scale_ + anchor;
        const double detected = static_cast<double>(t0_) + placed * scale_;
        if (std::abs(detected - expected) > kEchoReanchor) {
            anchor += detected - expected;
            expected = detected;
        }
        symbolStart[static_cast<std::size_t>(k)] = expected;
        symbolPhase[static_cast<std::size_t>(k)] = nominalPhase;
        if (k < kSymbolCount) {
            const ToneSymbol& tone = kToneSymbols[symbols[static_cast<std::size_t>(k)]];
            nominalPhase += tone.samples * tone.increment;
            nominal += tone.samples;
        }
    }
    const double preambleStart = static_cast<double>(t0_) - kPreambleSamples * scale_;
    const double transmissionEnd = symbolStart.back() + kTailSamples * scale_;
    const std::int64_t before = static_cast<std::int64_t>(kEchoHistory) * kEchoDecimation;
    const std::int64_t start = windowStart_ - before; // the rebuilt signal starts this much earlier
    const auto length = static_cast<std::size_t>(windowEnd_ - start) + (kEchoLead + 2) * kEchoDecimation;
    std::vector<Complex> mixed(length, 0.0);
    {
        int k = -1; // -1 preamble, kSymbolCount closing tone
        // Through the receiver's own input filter, so that the channel learnt is the room's alone; then mixed down.
        InputFilter filterRe;
        InputFilter filterIm;
        const Complex step = std::polar(1.0, -omega);
        Complex phasor = std::polar(1.0, omega * static_cast<double>(before));
        for (std::size_t i = 0; i < length; ++i) {
            const auto t = static_cast<double>(start + static_cast<std::int64_t>(i));
            Complex value = 0.0;
            if (t >= preambleStart && t < transmissionEnd) {
                while (k < kSymbolCount && t >= symbolStart[static_cast<std::size_t>(k + 1)]) {
                    ++k;
                }
                const bool data = k >= 0 && k < kSymbolCount;
                const int v = data ? symbols[static_cast<std::size_t>(k)] : kPreambleSymbol;
                const double since = t - (k < 0 ? preambleStart : symbolStart[static_cast<std::size_t>(k)]);
                const double phase = (k < 0 ? 0.0 : symbolPhase[static_cast<std::size_t>(k)]) +
                                     kToneSymbols[static_cast<std::size_t>(v)].increment * ratio_ * (since + 1.0);
                value = Complex(std::cos(phase), std::sin(phase));
            }
            mixed[i] = Complex(filterRe.Step(static_cast<float>(value.real())),
                               filterIm.Step(static_cast<float>(value.imag()))) *
                       phasor;
            phasor *= step;
            if ((i & 1023u) == 1023u) {
                phasor = std::polar(1.0, -omega * (static_cast<double>(i + 1) - static_cast<double>(before)));
            }
        }
    }
    std::vector<Complex> sent(length / kEchoDecimation, 0.0);
    Decimate(mixed, lowPass, sent);

    // Least squares: received[n] = sum over taps m of h[m] sent[n + kEchoHistory + kEchoLead - m], tap m
    // delayed by (m - kEchoLead) / 2000 s. Toeplitz normal equations from the rebuilt signal's autocorrelation,
    // regularised against the empty parts of the band; Levinson's recursion.
    constexpr std::size_t kTaps = kEchoTaps;
    const auto fitEnd = std::min<std::size_t>(
        count, static_cast<std::size_t>(
                   std::max<double>(0.0, (transmissionEnd - static_cast<double>(windowStart_)) / kEchoDecimation)));
    const auto fitStart = static_cast<std::size_t>(kEchoFilterHalf / kEchoDecimation + 1);
    if (fitEnd < fitStart + 4 * kTaps) {
        return false;
    }
    const std::size_t shift = kEchoHistory + kEchoLead; // sent index of tap 0 at received index 0
    std::vector<Complex> autocorrelation(kTaps, 0.0);   // sum of conj(x[j]) x[j + l] over what the fit sees
    for (std::size_t j = fitStart + kEchoHistory; j < fitEnd + kEchoHistory; ++j) {
        const Complex x0 = std::conj(sent[j]);
        const std::size_t lags = std::min(kTaps, sent.size() - j);
        for (std::size_t l = 0; l < lags; ++l) {
            autocorrelation[l] += x0 * sent[j + l];
        }
    }
    autocorrelation[0] += kEchoRidge * autocorrelation[0].real() + kTiny;
    std::vector<Complex> cross(kTaps, 0.0);
    for (std::size_t n = fitStart; n < fitEnd; ++n) {
        const Complex yn = received_[n];
        for (std::size_t m = 0; m < kTaps; ++m) {
            cross[m] += std::conj(sent[n + shift - m]) * yn;
        }
    }
    std::vector<Complex> channel;
    if (!SolveToeplitz(autocorrelation, cross, channel)) {
        return false;
    }
    std::size_t main = 0;
    for (std::size_t m = 0; m < kTaps; ++m) {
        main = std::norm(channel[m]) > std::norm(channel[main]) ? m : main;
    }
    const double level = std::norm(channel[main]);
    if (!std::isfinite(level)) {
        return false;
    }
    // A few wrong decisions spread small false taps over the whole reach, which taken away would add about as
    // much as the echoes. So only the main path (the strongest tap and its neighbours) and the taps after it
    // that stand out are kept, with their neighbours (a delay between two taps spreads over several), and
    // fitted again on their own. Taps before the main path are what noise and wrong decisions leave.
    const std::size_t mainFrom = main >= kEchoMainWidth ? main - kEchoMainWidth : 0;
    const std::size_t mainTo = std::min(kTaps - 1, main + kEchoMainWidth);
    std::vector<bool> chosen(kTaps, false);
    for (std::size_t m = mainFrom; m <= mainTo; ++m) {
        chosen[m] = true;
    }
    bool echoes = false;
    for (std::size_t m = mainTo + 1; m < kTaps; ++m) {
        if (std::norm(channel[m]) > kEchoThreshold * kEchoThreshold * level) {
            echoes = true;
            for (std::size_t j = std::max(mainTo + 1, m - std::min(m, kEchoSpread));
                 j <= std::min(kTaps - 1, m + kEchoSpread); ++j) {
                chosen[j] = true;
            }
        }
    }
    if (!echoes) {
        return false;
    }
    std::vector<std::size_t> support;
    for (std::size_t m = 0; m < kTaps; ++m) {
        if (chosen[m]) {
            support.push_back(m);
        }
    }
    const std::size_t size = support.size();
    std::vector<Complex> normal(size * size);
    std::vector<Complex> taps(size);
    for (std::size_t i = 0; i < size; ++i) {
        for (std::size_t j = 0; j < size; ++j) {
            normal[i * size + j] = support[i] >= support[j] ? autocorrelation[support[i] - support[j]]
                                                            : std::conj(autocorrelation[support[j] - support[i]]);
        }
        taps[i] = cross[support[i]];
    }
    if (!SolveHermitian(normal, taps, size)) {
        return false;
    }
    // The echoes at 2000 values per second, brought back to the input's rate and band and taken away from it.
    std::vector<Complex> echo(count + 1, 0.0);
    for (std::size_t n = 0; n < echo.size(); ++n) {
        Complex sum = 0.0;
        for (std::size_t i = 0; i < size; ++i) {
            if (support[i] > mainTo) {
                sum += taps[i] * sent[n + shift - support[i]];
            }
        }
        echo[n] = sum;
    }
    cleaned_.assign(samples.begin() + (windowStart_ - first), samples.begin() + (windowEnd_ - first));
    // Interpolation by the same low-pass filter: the taps that fall on the baseband values around each sample,
    // 2 x 8 for the real part of a single-sided baseband and for the seven values between every two.
    const Complex step = std::polar(1.0, omega);
    Complex phasor = 2.0 * kEchoDecimation;
    for (std::size_t i = 0; i < windowLength; ++i) {
        const auto at = static_cast<std::int64_t>(i);
        Complex value = 0.0;
        const std::int64_t lowest = at - kEchoFilterHalf;
        std::int64_t n = lowest <= 0 ? 0 : (lowest + kEchoDecimation - 1) / kEchoDecimation;
        for (; n * kEchoDecimation <= at + kEchoFilterHalf && n < static_cast<std::int64_t>(echo.size()); ++n) {
            value += echo[static_cast<std::size_t>(n)] *
                     lowPass[static_cast<std::size_t>(n * kEchoDecimation - at + kEchoFilterHalf)];
        }
        cleaned_[i] -= static_cast<float>((value * phasor).real());
        phasor *= step;
        if ((i & 1023u) == 1023u) {
            phasor = std::polar(2.0 * kEchoDecimation, omega * static_cast<double>(i + 1));
        }
    }
    BuildPrefixSums(cleaned_, windowStart_);
    return true;
}

Attempt FrameDecoder::Decode(std::span<const float> samples, std::int64_t first, const Candidate& candidate) {
    Attempt attempt;
    const std::int64_t available = first + static_cast<std::int64_t>(samples.size());
    const std::int64_t preambleB = candidate.preambleEnd - kSearchBefore - kBlock;
    const std::int64_t preambleA = std::max({candidate.runStart + 2 * kBlock, preambleB - kSampleRate, first});
    if (preambleB - preambleA < 2000) {
        return attempt;
    }
    ratio_ = EstimateRate(samples, first, preambleA, preambleB);
    scale_ = 1.0 / ratio_;
    windowStart_ = preambleA;
    windowEnd_ = std::min(available, candidate.preambleEnd + kSamplesAfter);
    BuildPrefixSums(samples, first);
    received_.clear();
    const bool cut = available < candidate.preambleEnd + kSamplesAfter;
    // Without the known start: reported only when the stream ends where the preamble or the known start should
    // still be going on.
    const auto withoutStart = [&] {
        Attempt none;
        if (cut && available < candidate.preambleEnd + kSearchAfter + 16 * 340 &&
            available - candidate.runStart < kPreambleSamples + 2 * kSampleRate / 3) {
            // The stream ends with the preamble or inside the known start: a transmission, but nothing of its data.
            none.found = true;
            none.frame.rateFactor = ratio_;
            // Only the start of the preamble is known, roughly (to a detection block); its data would follow 1 s on.
            none.frame.time = static_cast<double>(std::max<std::int64_t>(candidate.runStart, 0)) / kRate;
            none.frame.dataTime = none.frame.time + kPreambleSamples * scale_ / kRate;
            none.frame.symbolsReceived = 0;
            none.frame.esN0Db = 0.0;
            none.endSample = available;
        }
        return none;
    };
    if (!AcquireTiming(candidate, preambleA, preambleB)) {
        return withoutStart();
    }
    // A known start found only as echoes leave it makes a frame only with a good check code.
    const bool uncertainStart = uncertainStart_;
    attempt = DetectSequence();
    if (attempt.found && attempt.frame.checkGood) {
        return attempt;
    }
    // Echoes and room reverberation: learn the channel from the decisions, take away what it adds to each
    // symbol from the others, and decide again. Only when the check code fails, so a clean channel pays nothing.
    // The check-code repair tries single changes in every pass and pairs in the last only: every sequence tried
    // is another chance for noise to pass. A pass that does not end with a good check code is not reported: the
    // first decision stands.
    Attempt latest = attempt;
    int tried = attempt.frame.candidatesTried;
    std::int64_t alternativesStart = t0_; // the data start that the alternatives' grid starts count from
    int passes = 0;
    for (int pass = 0; pass < kEchoPasses && latest.found && !latest.frame.checkGood &&
                       latest.frame.esN0Db >= kRepairMinEsN0Db && latest.frame.symbolsReceived == kSymbolCount;
         ++pass) {
        const std::array<std::uint8_t, kSymbolCount> learntSymbols = latest.frame.symbols;
        const std::vector<int> learntStarts = latest.starts;
        const std::int64_t learntStart = t0_;
        if (!CancelEchoes(samples, first, learntSymbols, learntStarts) ||
            !AcquireTiming(candidate, preambleA, preambleB)) {
            break;
        }
        latest = DetectSequence(pass + 1 == kEchoPasses ? Repair::kFull : Repair::kSingles);
        alternativesStart = t0_;
        ++passes;
        tried += latest.frame.candidatesTried;
        if (latest.found && latest.frame.checkGood) {
            latest.frame.echoesCancelled = true;
            latest.frame.candidatesTried = tried;
            return latest;
        }
        // The same decisions at the same start as those the pass learnt from: every further pass of single
        // repairs would learn the same channel and decide the same again, so only the last one (with pairs) is left.
        if (latest.found && latest.frame.symbols == learntSymbols && latest.starts == learntStarts &&
            t0_ == learntStart && pass + 2 < kEchoPasses) {
            pass = kEchoPasses - 2;
        }
    }
    // List decoding with the channel in the loop: a wrong decision spoils the cancellation on the slots its
    // echoes fall on, where single repairs then fail too. Each of the least certain alternatives of the last
    // pass is taken as the decision to learn the channel from and cancel with, and the frame decided again
    // (with single and pair repairs).
    if (passes > 0 && latest.found && !latest.frame.checkGood && latest.frame.symbolsReceived == kSymbolCount) {
        const auto list = alternatives_;
        for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), kEchoListSize); ++i) {
            t0_ = alternativesStart;
            std::array<std::uint8_t, kSymbolCount> symbols{};
            std::copy(list[i].first.begin(), list[i].first.end(), symbols.begin());
            if (!CancelEchoes(samples, first, symbols, list[i].second) ||
                !AcquireTiming(candidate, preambleA, preambleB)) {
                continue;
            }
            Attempt trial = DetectSequence(Repair::kFull);
            tried += trial.frame.candidatesTried;
            if (trial.found && trial.frame.checkGood) {
                trial.frame.echoesCancelled = true;
                trial.frame.candidatesTried = tried;
                return trial;
            }
        }
    }
    if (uncertainStart) {
        return withoutStart();
    }
    attempt.frame.candidatesTried = tried; // the first decision stands, after all that was tried to mend it
    return attempt;
}

Attempt FrameDecoder::DecodeCut() const {
    // Paths that end at different symbols cover different lengths of signal; each is scored up to the end of
    // the stream, the rest after its last whole symbol as the start of one more symbol. Otherwise the path of
    // the shortest symbols, which fits the most of them in, would always win.
    Attempt attempt;
    const int streamEnd = static_cast<int>(std::floor(static_cast<double>(windowEnd_ - t0_) * ratio_ / kGrid));
    int last = -1;
    int bestV = 0;
    int bestTau = 0;
    float best = kImpossible;
    for (int k = 0; k < kSymbolCount; ++k) {
        for (int v = 0; v < kTones; ++v) {
            for (int tau = lo_[k]; tau <= hi_[k]; ++tau) {
                const float value = forward_[Index(k, v, tau)];
                const int end = tau + kGridLength[static_cast<std::size_t>(v)];
                if (!(value > kImpossible) || end > streamEnd || streamEnd - end >= kGridLength[0]) {
                    continue;
                }
                float rest = 0.0f;
                if (end < streamEnd) {
                    rest = kImpossible;
                    for (int w = 0; w < kTones; ++w) {
                        if (w != v) {
                            rest =
                                std::max(rest, SegmentLlr(w, SampleAt(static_cast<double>(end * kGrid)), windowEnd_));
                        }
                    }
                }
                if (value + rest > best) {
                    best = value + rest;
                    last = k;
                    bestV = v;
                    bestTau = tau;
                }
            }
        }
    }
    if (last < kKnownSymbols - 1) {
        return attempt;
    }
    std::vector<std::uint8_t> symbols(kSymbolCount, 0);
    int value = bestV;
    int start = bestTau;
    for (int j = last; j >= 0; --j) {
        symbols[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(value);
        if (j == 0) {
            break;
        }
        const std::uint8_t code = back_[Index(j, value, start)];
        start -= kGridLength[static_cast<std::size_t>(code / 3)] + code % 3 - 1;
        value = code / 3;
    }
    DecodedFrame& frame = attempt.frame;
    attempt.found = true;
    frame.rateFactor = ratio_;
    frame.dataTime = static_cast<double>(t0_) / kRate;
    frame.time = std::max(0.0, static_cast<double>(t0_) - kPreambleSamples * scale_) / kRate;
    frame.symbolsReceived = last + 1;
    std::copy(symbols.begin(), symbols.end(), frame.symbols.begin());
    // Bytes from the symbols received, as the encoding reads them: a 2 repeats the bit before it.
    int bit = -1;
    for (int k = 0; k <= last; ++k) {
        const std::uint8_t symbol = symbols[static_cast<std::size_t>(k)];
        bit = symbol == 2 ? bit : symbol;
        if (bit > 0 && (k / 8 + 1) * 8 <= last + 1) {
            frame.bytes[static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(1u << (7 - k % 8));
        }
    }
    attempt.endSample = windowEnd_;
    return attempt;
}

Attempt FrameDecoder::DetectSequence(Repair repair) {
    Attempt attempt;
    alternatives_.clear();
    RunSequenceDetection();

    // The most likely ending, with the closing tone after it.
    const int last = kSymbolCount - 1;
    float best = kImpossible;
    int bestV = 0;
    int bestTau = lo_[last];
    for (int v = 0; v < kTones; ++v) {
        for (int tau = lo_[last]; tau <= hi_[last]; ++tau) {
            const int end = tau + kGridLength[static_cast<std::size_t>(v)];
            if (end >= static_cast<int>(tail_.size())) {
                continue;
            }
            const float total = forward_[Index(last, v, tau)] + tail_[static_cast<std::size_t>(end)];
            if (total > best) {
                best = total;
                bestV = v;
                bestTau = tau;
            }
        }
    }
    if (!(best > kImpossible)) {
        return DecodeCut(); // the stream ends inside the frame
    }
    std::vector<int> taus;
    std::vector<std::uint8_t> symbols = Backtrack(last, bestV, bestTau, &taus);
    attempt.starts = taus;

    DecodedFrame& frame = attempt.frame;
    attempt.found = true;
    frame.rateFactor = ratio_;
    frame.dataTime = static_cast<double>(t0_) / kRate;
    frame.time = std::max(0.0, static_cast<double>(t0_) - kPreambleSamples * scale_) / kRate;
    frame.esN0Db = EstimateEsN0(symbols, taus);
    const auto decoded = FrameFromSymbols(symbols);
    frame.bytes = decoded.value_or(Frame{});
    frame.checkGood = decoded.has_value() && CheckCodeGood(*decoded);
    std::copy(symbols.begin(), symbols.end(), frame.symbols.begin());
    attempt.endSample =
        SampleAt(static_cast<double>((taus.back() + kGridLength[symbols.back()]) * kGrid + kTailSamples));

    if (frame.checkGood || frame.esN0Db < kRepairMinEsN0Db || repair == Repair::kNone) {
        return attempt;
    }

    // Soft decisions: the margin of every data symbol is the best path through another value at that position.
    RunBackward();
    struct Alternative {
        float margin;
        int firstDiff;
        int lastDiff;
        std::vector<std::uint8_t> symbols;
        std::vector<int> starts;
    };
    std::vector<Alternative> alternatives;
    for (int k = kKnownSymbols; k < kSymbolCount; ++k) {
        float alternativeBest = kImpossible;
        int altV = -1;
        int altTau = 0;
        for (int v = 0; v < kTones; ++v) {
            if (v == symbols[static_cast<std::size_t>(k)]) {
                continue;
            }
            for (int tau = lo_[k]; tau <= hi_[k]; ++tau) {
                const std::size_t i = Index(k, v, tau);
                const float total = forward_[i] + backward_[i];
                if (total > alternativeBest) {
                    alternativeBest = total;
                    altV = v;
                    altTau = tau;
                }
            }
        }
        if (altV < 0 || !(alternativeBest > kImpossible)) {
            continue;
        }
        const float margin = best - alternativeBest;
        std::vector<int> altTaus;
        Alternative alternative{margin, kSymbolCount, -1, Backtrack(k, altV, altTau, &altTaus), {}};
        for (int j = 0; j < kSymbolCount; ++j) {
            if (alternative.symbols[static_cast<std::size_t>(j)] != symbols[static_cast<std::size_t>(j)] ||
                altTaus[static_cast<std::size_t>(j)] != taus[static_cast<std::size_t>(j)]) {
                alternative.firstDiff = std::min(alternative.firstDiff, j);
                alternative.lastDiff = j;
            }
        }
        alternative.starts = std::move(altTaus);
        alternatives.push_back(std::move(alternative));
    }

    // Check-code-aided repair: the least certain alternatives alone, then pairs of separate ones.
    std::stable_sort(alternatives.begin(), alternatives.end(),
                     [](const Alternative& x, const Alternative& y) { return x.margin < y.margin; });
    std::vector<Alternative> distinct;
    for (Alternative& alternative : alternatives) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(),
                                      [&](const Alternative& other) { return other.symbols == alternative.symbols; });
        if (!seen) {
            distinct.push_back(std::move(alternative));
        }
        if (distinct.size() == kRepairSingles) {
            break;
        }
    }
    auto tryCandidate = [&](const std::vector<std::uint8_t>& candidateSymbols) {
        ++frame.candidatesTried;
        const auto candidateFrame = FrameFromSymbols(candidateSymbols);
        if (!candidateFrame || !CheckCodeGood(*candidateFrame)) {
            return false;
        }
        frame.bytes = *candidateFrame;
        frame.checkGood = true;
        frame.repairedSymbols = 0;
        for (int j = 0; j < kSymbolCount; ++j) {
            frame.repairedSymbols +=
                candidateSymbols[static_cast<std::size_t>(j)] != symbols[static_cast<std::size_t>(j)];
        }
        std::copy(candidateSymbols.begin(), candidateSymbols.end(), frame.symbols.begin());
        return true;
    };
    alternatives_.clear();
    for (const Alternative& alternative : distinct) {
        alternatives_.push_back({alternative.symbols, alternative.starts});
    }
    for (const Alternative& alternative : distinct) {
        if (tryCandidate(alternative.symbols)) {
            return attempt;
        }
    }
    const std::size_t pairsFrom =
        repair == Repair::kFull ? std::min<std::size_t>(distinct.size(), kRepairPairsFrom) : 0;
    for (std::size_t i = 0; i < pairsFrom; ++i) {
        for (std::size_t j = i + 1; j < pairsFrom; ++j) {
            const Alternative& x = distinct[i].firstDiff < distinct[j].firstDiff ? distinct[i] : distinct[j];
            const Alternative& y = distinct[i].firstDiff < distinct[j].firstDiff ? distinct[j] : distinct[i];
            if (x.lastDiff + 1 >= y.firstDiff) {
                continue; // overlapping or touching changes cannot be joined into one valid path
            }
            std::vector<std::uint8_t> joined = symbols;
            std::copy(x.symbols.begin() + x.firstDiff, x.symbols.begin() + x.lastDiff + 1,
                      joined.begin() + x.firstDiff);
            std::copy(y.symbols.begin() + y.firstDiff, y.symbols.begin() + y.lastDiff + 1,
                      joined.begin() + y.firstDiff);
            if (tryCandidate(joined)) {
                return attempt;
            }
        }
    }
    return attempt;
}

} // namespace

class Demodulator::Impl {
public:
    Impl() {
        for (std::size_t v = 0; v < kTones; ++v) {
            coefficient_[v] = 2.0 * std::cos(2.0 * std::numbers::pi * kToneSymbols[v].frequency / kRate);
            for (std::size_t j = 0; j < 2; ++j) {
                coefficient_[kTones + 2 * v + j] = 2.0 * std::cos(2.0 * std::numbers::pi * kBesideTones[v][j] / kRate);
            }
        }
    }

    // The filters run over the whole piece with their state in local copies (registers), which is what makes
    // the scan fast; sample by sample the result is the same as filtering, detecting and decoding in turn.
    void Push(std::span<const float> samples) {
        Limit(samples);
        input_.Run(filtered_, filtered_.data());
        Scan();
    }
    // Pieces of one length to two channels at once: their input filters run side by side.
    static void PushTwo(Impl& first, Impl& second, std::span<const float> a, std::span<const float> b) {
        first.Limit(a);
        second.Limit(b);
        InputFilter::RunTwo({&first.input_, &second.input_}, {first.filtered_.data(), second.filtered_.data()},
                            a.size(), {first.filtered_.data(), second.filtered_.data()});
        first.Scan();
        second.Scan();
    }
    // Non-finite samples are silence; huge ones are limited so that energies stay finite.
    void Limit(std::span<const float> samples) {
        filtered_.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float raw = samples[i];
            filtered_[i] = std::isfinite(raw) ? std::clamp(raw, -1e6f, 1e6f) : 0.0f;
        }
    }
    // Detection and, unless deferred, decoding over the filtered piece.
    void Scan() {
        for (std::size_t at = 0; at < filtered_.size();) {
            // Up to the end of the detection block, or to the sample that completes the next pending transmission.
            std::size_t stop = std::min(filtered_.size(), at + static_cast<std::size_t>(kBlock - inBlock_));
            if (!deferred_ && !pending_.empty()) {
                const std::int64_t due = pending_.front().preambleEnd + kSamplesAfter - End();
                stop = std::min(stop, at + static_cast<std::size_t>(std::max<std::int64_t>(due, 1)));
            }
            buffer_.insert(buffer_.end(), filtered_.begin() + static_cast<std::ptrdiff_t>(at),
                           filtered_.begin() + static_cast<std::ptrdiff_t>(stop));
            Detect(std::span(filtered_).subspan(at, stop - at));
            at = stop;
            if (!deferred_ && !pending_.empty() && End() >= pending_.front().preambleEnd + kSamplesAfter) {
                DecodePending();
            }
        }
        Trim();
    }

    void Finish() {
        EndDetection();
        while (!pending_.empty()) {
            DecodePending();
        }
    }

    // What the channels of one recording need to decode together (MultiChannelDemodulator).
    void SetDecodingDeferred() { deferred_ = true; }
    // Ends the stream for detection alone: a preamble still running is a candidate.
    void EndDetection() {
        if (runWindows_ >= kMinRunWindows) {
            pending_.push_back({runStart_, runEnd_, runStrength_});
            runWindows_ = 0;
        }
    }
    const std::deque<Candidate>& Pending() const { return pending_; }
    // Decodes the first pending candidate; true when it gave a frame with a good check code, whose end goes to
    // `endSample`.
    bool DecodeFirst(std::int64_t& endSample) {
        const std::size_t before = frames_.size();
        DecodePending();
        if (frames_.size() == before || !frames_.back().checkGood) {
            return false;
        }
        endSample = skipUntil_;
        return true;
    }
    // Takes the first pending candidate away as decoded elsewhere: the transmission ended at `endSample`.
    void SkipFirst(std::int64_t endSample) {
        pending_.pop_front();
        SkipTo(endSample);
    }
    // A transmission that this channel decoded in vain was decoded elsewhere and ended at `endSample`.
    void SkipTo(std::int64_t endSample) { SkipUntil(std::max(skipUntil_, endSample)); }

    std::vector<DecodedFrame> TakeFrames() { return std::exchange(frames_, {}); }

    std::int64_t End() const { return bufferStart_ + static_cast<std::int64_t>(buffer_.size()); }

private:
    // Goertzel energies of the three tones and of the frequencies beside them over each 25 ms block, summed over
    // a sliding window of 200 ms. `samples` end at or before the end of the current block.
    void Detect(std::span<const float> samples) {
        std::array<double, kProbes> state1 = state1_;
        std::array<double, kProbes> state2 = state2_;
        for (const float sample : samples) {
            const double x = sample;
            for (std::size_t v = 0; v < kProbes; ++v) {
                const double s = x + coefficient_[v] * state1[v] - state2[v];
                state2[v] = state1[v];
                state1[v] = s;
            }
        }
        state1_ = state1;
        state2_ = state2;
        inBlock_ += static_cast<int>(samples.size());
        if (inBlock_ < kBlock) {
            return;
        }
        inBlock_ = 0;
        std::array<double, kProbes> energy{};
        for (std::size_t v = 0; v < kProbes; ++v) {
            energy[v] = state1_[v] * state1_[v] + state2_[v] * state2_[v] - coefficient_[v] * state1_[v] * state2_[v];
            state1_[v] = state2_[v] = 0.0;
            history_[v][historyAt_] = energy[v];
            // Summed afresh: a running sum keeps a rounding residue of a loud tone after it has gone, which in
            // the silence after a transmission looked like a faint 615 Hz tone.
            window_[v] = 0.0;
            for (const double e : history_[v]) {
                window_[v] += e;
            }
        }
        historyAt_ = (historyAt_ + 1) % kWindowBlocks;
        if (++blocks_ < kWindowBlocks) {
            return;
        }
        const std::int64_t now = End();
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
        const bool dominant = now > skipUntil_ && window_[1] > kSilence &&
                              standOut[1] > (runWindows_ < kWindowBlocks + kOnsetBlocks ? kPresence : kPresenceHeld) &&
                              standOut[1] > kDominance * std::max(standOut[0], standOut[2]) &&
                              std::isfinite(window_[1]) && (runWindows_ == 0 || window_[1] > kRunDrop * runPeak_);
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
            if (runWindows_ >= kMinRunWindows) {
                pending_.push_back({runStart_, runEnd_, runStrength_});
            }
            runWindows_ = 0;
            gapWindows_ = 0;
        }
    }

    void DecodePending() {
        const Candidate candidate = pending_.front();
        pending_.pop_front();
        if (candidate.preambleEnd <= skipUntil_) {
            return;
        }
        const Attempt attempt = decoder_.Decode(buffer_, bufferStart_, candidate);
        if (!attempt.found) {
            return;
        }
        // A stream that ends with 615 Hz and nothing after is reported as a cut transmission only when that tone
        // began after the last transmission (not its closing tone) and lasted at least half a preamble.
        if (attempt.frame.symbolsReceived == 0 &&
            (candidate.runStart < skipUntil_ || candidate.preambleEnd - candidate.runStart < kPreambleSamples / 2)) {
            return;
        }
        frames_.push_back(attempt.frame);
        SkipUntil(attempt.endSample);
    }

    // The closing tone and anything that overlapped a transmission that ends there are not a new one. That
    // includes a run that began inside it but ended after it: the 200 ms windows trail the signal, so the closing
    // tone (with the last symbols, when they are mostly 615 Hz) can end its run up to a window and the bridged gap
    // after the transmission, and decoded as a preamble it took the noise after it for a frame now and then, whose
    // own end then hid the next transmission. A run of a later transmission has its first window end after it.
    void SkipUntil(std::int64_t endSample) {
        skipUntil_ = endSample;
        if (runStart_ < skipUntil_) {
            runWindows_ = 0;
        }
        while (!pending_.empty() &&
               (pending_.front().preambleEnd <= skipUntil_ || pending_.front().runStart + kRunStartLead < skipUntil_)) {
            pending_.pop_front();
        }
    }

    void Trim() {
        if (buffer_.size() < 2 * static_cast<std::size_t>(kHistory)) {
            return;
        }
        std::int64_t keepFrom = End() - kHistory;
        if (!pending_.empty()) {
            keepFrom = std::min(keepFrom, pending_.front().preambleEnd - kSearchBefore - 2 * kSampleRate);
        }
        const std::int64_t drop =
            std::clamp<std::int64_t>(keepFrom - bufferStart_, 0, static_cast<std::int64_t>(buffer_.size()));
        buffer_.erase(buffer_.begin(), buffer_.begin() + drop);
        bufferStart_ += drop;
    }

    InputFilter input_;
    std::vector<float> filtered_; // the piece being pushed, through input_
    std::vector<float> buffer_;
    std::int64_t bufferStart_ = 0;
    static constexpr std::size_t kProbes = 3 * kTones; // the tones, then two frequencies beside each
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
    bool deferred_ = false;    // candidates are decoded by the caller
    std::int64_t skipUntil_ = -1;
    std::deque<Candidate> pending_;
    FrameDecoder decoder_;
    std::vector<DecodedFrame> frames_;
};

Demodulator::Demodulator() : impl_(std::make_unique<Impl>()) {}
Demodulator::~Demodulator() = default;
void Demodulator::Push(std::span<const float> samples) {
    impl_->Push(samples);
}
void Demodulator::Finish() {
    impl_->Finish();
}
std::vector<DecodedFrame> Demodulator::TakeFrames() {
    return impl_->TakeFrames();
}

// The channels' detectors run in step; a transmission is decoded when every channel's detector that saw its
// preamble has the samples that its decoding needs, exactly when a lone channel would decode it.
class MultiChannelDemodulator::Impl {
public:
    explicit Impl(int channels) {
        for (int c = 0; c < std::max(channels, 1); ++c) {
            channels_.push_back(std::make_unique<Demodulator::Impl>());
            channels_.back()->SetDecodingDeferred();
        }
    }

    void Push(std::span<const std::vector<float>> channels) {
        const std::size_t length = channels.empty() ? 0 : channels[0].size();
        for (std::size_t at = 0; at < length;) {
            std::int64_t step = static_cast<std::int64_t>(std::min<std::size_t>(length - at, kStep));
            // Stop at the sample where the next transmission can be decoded.
            const std::int64_t ready = NextGroup().second;
            const std::int64_t end = channels_[0]->End();
            if (ready > end) {
                step = std::min(step, ready - end);
            }
            const auto count = static_cast<std::size_t>(step);
            silence_.assign(count, 0.0f);
            const auto piece = [&](std::size_t c) {
                // A missing or short channel is silent.
                return c < channels.size() && channels[c].size() >= at + count
                           ? std::span(channels[c]).subspan(at, count)
                           : std::span<const float>(silence_);
            };
            // Two at a time: their input filters run side by side.
            for (std::size_t c = 0; c < channels_.size(); c += 2) {
                if (c + 1 < channels_.size()) {
                    Demodulator::Impl::PushTwo(*channels_[c], *channels_[c + 1], piece(c), piece(c + 1));
                } else {
                    channels_[c]->Push(piece(c));
                }
            }
            at += static_cast<std::size_t>(step);
            DecodeReady(false);
        }
    }

    void Finish() {
        for (auto& channel : channels_) {
            channel->EndDetection();
        }
        DecodeReady(true);
    }

    std::vector<DecodedFrame> TakeFrames() {
        std::vector<std::vector<DecodedFrame>> found;
        for (auto& channel : channels_) {
            found.push_back(channel->TakeFrames());
        }
        return MergeChannels(found);
    }

private:
    static constexpr std::size_t kStep = 4096;
    static constexpr std::int64_t kSameTransmission = kSampleRate / 5; // preambles that end this close are one

    // The channels whose first candidate belongs to the earliest transmission pending, and the sample from which
    // all of them can be decoded (the largest int64 when none is pending).
    std::pair<std::vector<std::size_t>, std::int64_t> NextGroup() const {
        std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
        for (const auto& channel : channels_) {
            if (!channel->Pending().empty()) {
                earliest = std::min(earliest, channel->Pending().front().preambleEnd);
            }
        }
        std::vector<std::size_t> group;
        std::int64_t ready = std::numeric_limits<std::int64_t>::max();
        if (earliest == std::numeric_limits<std::int64_t>::max()) {
            return {group, ready};
        }
        std::int64_t latest = earliest;
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            const auto& pending = channels_[c]->Pending();
            if (!pending.empty() && pending.front().preambleEnd - earliest <= kSameTransmission) {
                group.push_back(c);
                latest = std::max(latest, pending.front().preambleEnd);
            }
        }
        return {group, latest + kSamplesAfter};
    }

    // Decodes every transmission whose samples are all there (all of them at the end of the stream): first on
    // the channel where its preamble stood out most, then on the next only while none gave a good check code.
    void DecodeReady(bool finishing) {
        for (;;) {
            auto [group, ready] = NextGroup();
            if (group.empty() || (!finishing && channels_[0]->End() < ready)) {
                return;
            }
            std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
                return channels_[a]->Pending().front().strength > channels_[b]->Pending().front().strength;
            });
            std::int64_t endSample = 0;
            bool good = false;
            std::size_t tried = 0;
            for (const std::size_t c : group) {
                if (good) {
                    channels_[c]->SkipFirst(endSample);
                } else {
                    good = channels_[c]->DecodeFirst(endSample);
                    ++tried;
                }
            }
            // The channels that failed before learn where the transmission ended, as the others do: what they
            // hold of its closing tone is not a new one.
            for (std::size_t i = 0; good && i + 1 < tried; ++i) {
                channels_[group[i]]->SkipTo(endSample);
            }
        }
    }

    std::vector<std::unique_ptr<Demodulator::Impl>> channels_;
    std::vector<float> silence_;
};

MultiChannelDemodulator::MultiChannelDemodulator(int channels) : impl_(std::make_unique<Impl>(channels)) {}
MultiChannelDemodulator::~MultiChannelDemodulator() = default;
void MultiChannelDemodulator::Push(std::span<const std::vector<float>> channels) {
    impl_->Push(channels);
}
void MultiChannelDemodulator::Finish() {
    impl_->Finish();
}
std::vector<DecodedFrame> MultiChannelDemodulator::TakeFrames() {
    return impl_->TakeFrames();
}

std::vector<DecodedFrame> MergeChannels(const std::vector<std::vector<DecodedFrame>>& channels) {
    std::vector<DecodedFrame> all;
    for (const auto& frames : channels) {
        all.insert(all.end(), frames.begin(), frames.end());
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const DecodedFrame& a, const DecodedFrame& b) { return a.time < b.time; });
    const auto better = [](const DecodedFrame& a, const DecodedFrame& b) {
        if (a.checkGood != b.checkGood) {
            return a.checkGood;
        }
        if (a.symbolsReceived != b.symbolsReceived) {
            return a.symbolsReceived > b.symbolsReceived;
        }
        return a.esN0Db > b.esN0Db;
    };
    std::vector<DecodedFrame> merged;
    for (const DecodedFrame& frame : all) {
        if (!merged.empty() && frame.time - merged.back().time < 0.2) {
            if (better(frame, merged.back())) {
                merged.back() = frame;
            }
            continue;
        }
        merged.push_back(frame);
    }
    return merged;
}

std::vector<DecodedFrame> DecodeSamples(std::span<const float> samples) {
    Demodulator demodulator;
    demodulator.Push(samples);
    demodulator.Finish();
    return demodulator.TakeFrames();
}

std::vector<DecodedFrame> DecodeSamples(std::span<const std::int16_t> samples) {
    Demodulator demodulator;
    std::vector<float> chunk;
    constexpr std::size_t kChunk = 16384;
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
        const auto part = samples.subspan(at, std::min(kChunk, samples.size() - at));
        chunk.assign(part.begin(), part.end());
        for (float& value : chunk) {
            value /= 32768.0f;
        }
        demodulator.Push(chunk);
    }
    demodulator.Finish();
    return demodulator.TakeFrames();
}

} // namespace velmar
