// Echo cancellation.
#include "echo_canceller.hpp"

#include "input_filter.hpp"
#include "linear_solvers.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmar::receiver {

namespace {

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

// Where each part of the transmission starts as the decisions say it was sent, at the received clock, and the
// sender's phase there. Each symbol follows the sender's timeline, which the grid and the slack of the sequence
// detection only approximate (a start a few samples off gives the rebuilt tone a phase error of tens of
// degrees); the timeline moves where the detection's placement departs from it, after a wrong decision of
// another length. The phase is the sender's continuous phase, which a wrong decision hardly moves (every symbol
// is within 1.3 % of a whole number of periods).
struct Timeline {
    std::vector<double> symbolStart; // absolute sample of each symbol's start, then of the closing tone's
    std::vector<double> symbolPhase;
    double preambleStart = 0.0;
    double transmissionEnd = 0.0;
};

Timeline PlaceSymbols(const Timing& timing, const std::array<std::uint8_t, kSymbolCount>& symbols,
                      const std::vector<int>& starts) {
    Timeline line{std::vector<double>(kSymbolCount + 1), std::vector<double>(kSymbolCount + 1)};
    const auto t0 = static_cast<double>(timing.dataStart);
    double nominalPhase = kPreambleSamples * kToneSymbols[kPreambleSymbol].increment;
    double nominal = 0.0; // the symbol's nominal offset from the data start
    double anchor = 0.0;  // received samples by which the timeline was moved
    for (int k = 0; k <= kSymbolCount; ++k) {
        const double placed = k < kSymbolCount
                                  ? static_cast<double>(starts[static_cast<std::size_t>(k)] * kGrid)
                                  : static_cast<double>(starts.back() * kGrid + kToneSymbols[symbols.back()].samples);
        double expected = t0 + nominal * timing.scale + anchor;
        const double detected = t0 + placed * timing.scale;
        if (std::abs(detected - expected) > kEchoReanchor) {
            anchor += detected - expected;
            expected = detected;
        }
        line.symbolStart[static_cast<std::size_t>(k)] = expected;
        line.symbolPhase[static_cast<std::size_t>(k)] = nominalPhase;
        if (k < kSymbolCount) {
            const ToneSymbol& tone = kToneSymbols[symbols[static_cast<std::size_t>(k)]];
            nominalPhase += tone.samples * tone.increment;
            nominal += tone.samples;
        }
    }
    line.preambleStart = t0 - kPreambleSamples * timing.scale;
    line.transmissionEnd = line.symbolStart.back() + kTailSamples * timing.scale;
    return line;
}

// The transmission as the decisions say it was sent (the preamble's tone up to the data start, the symbols, then
// the closing tone) through the receiver's own input filter, so that the channel learnt is the room's alone;
// mixed down and decimated like the received window, from `before` samples before `windowStart` on. One unknown
// phase remains, which the channel absorbs.
std::vector<Complex> RebuildSent(const Timeline& line, const std::array<std::uint8_t, kSymbolCount>& symbols,
                                 double ratio, double omega, std::int64_t windowStart, std::int64_t windowEnd,
                                 std::size_t history = kEchoHistory) {
    const std::int64_t before = static_cast<std::int64_t>(history) * kEchoDecimation;
    const std::int64_t start = windowStart - before; // the rebuilt signal starts this much earlier
    const auto length = static_cast<std::size_t>(windowEnd - start) + (kEchoLead + 2) * kEchoDecimation;
    std::vector<Complex> mixed(length, 0.0);
    int k = -1; // -1 preamble, kSymbolCount closing tone
    InputFilter filterRe;
    InputFilter filterIm;
    const Complex step = std::polar(1.0, -omega);
    Complex phasor = std::polar(1.0, omega * static_cast<double>(before));
    for (std::size_t i = 0; i < length; ++i) {
        const auto t = static_cast<double>(start + static_cast<std::int64_t>(i));
        Complex value = 0.0;
        if (t >= line.preambleStart && t < line.transmissionEnd) {
            while (k < kSymbolCount && t >= line.symbolStart[static_cast<std::size_t>(k + 1)]) {
                ++k;
            }
            const bool data = k >= 0 && k < kSymbolCount;
            const int v = data ? symbols[static_cast<std::size_t>(k)] : kPreambleSymbol;
            const double since = t - (k < 0 ? line.preambleStart : line.symbolStart[static_cast<std::size_t>(k)]);
            const double phase = (k < 0 ? 0.0 : line.symbolPhase[static_cast<std::size_t>(k)]) +
                                 kToneSymbols[static_cast<std::size_t>(v)].increment * ratio * (since + 1.0);
            value = Complex(std::cos(phase), std::sin(phase));
        }
        mixed[i] =
            Complex(filterRe.Step(static_cast<float>(value.real())), filterIm.Step(static_cast<float>(value.imag()))) *
            phasor;
        phasor *= step;
        if ((i & 1023u) == 1023u) {
            phasor = std::polar(1.0, -omega * (static_cast<double>(i + 1) - static_cast<double>(before)));
        }
    }
    std::vector<Complex> sent(length / kEchoDecimation, 0.0);
    Decimate(mixed, EchoLowPass(), sent);
    return sent;
}

// The echoes learnt: the taps that stood out after the main path, fitted again with the main path's own.
struct EchoPaths {
    std::vector<std::size_t> support; // tap numbers kept
    std::vector<Complex> taps;        // their values
    std::size_t mainTo = 0;           // the last tap of the main path
};

// Least squares: received[n] = sum over taps m of h[m] sent[n + kEchoHistory + kEchoLead - m], tap m delayed by
// (m - kEchoLead) / 2000 s, over the received values [fitStart, fitEnd). Toeplitz normal equations from the
// rebuilt signal's autocorrelation, regularised against the empty parts of the band; Levinson's recursion.
std::optional<EchoPaths> FitEchoes(const std::vector<Complex>& received, const std::vector<Complex>& sent,
                                   std::size_t fitStart, std::size_t fitEnd) {
    constexpr std::size_t kTaps = kEchoTaps;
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
        const Complex yn = received[n];
        for (std::size_t m = 0; m < kTaps; ++m) {
            cross[m] += std::conj(sent[n + shift - m]) * yn;
        }
    }
    std::vector<Complex> channel;
    if (!SolveToeplitz(autocorrelation, cross, channel)) {
        return std::nullopt;
    }
    std::size_t main = 0;
    for (std::size_t m = 0; m < kTaps; ++m) {
        main = std::norm(channel[m]) > std::norm(channel[main]) ? m : main;
    }
    const double level = std::norm(channel[main]);
    if (!std::isfinite(level)) {
        return std::nullopt;
    }
    // A few wrong decisions spread small false taps over the whole reach, which taken away would add about as
    // much as the echoes. So only the main path (the strongest tap and its neighbours) and the taps after it
    // that stand out are kept, with their neighbours (a delay between two taps spreads over several), and
    // fitted again on their own. Taps before the main path are what noise and wrong decisions leave.
    EchoPaths paths;
    const std::size_t mainFrom = main >= kEchoMainWidth ? main - kEchoMainWidth : 0;
    paths.mainTo = std::min(kTaps - 1, main + kEchoMainWidth);
    std::vector<bool> chosen(kTaps, false);
    for (std::size_t m = mainFrom; m <= paths.mainTo; ++m) {
        chosen[m] = true;
    }
    bool echoes = false;
    for (std::size_t m = paths.mainTo + 1; m < kTaps; ++m) {
        if (std::norm(channel[m]) > kEchoThreshold * kEchoThreshold * level) {
            echoes = true;
            for (std::size_t j = std::max(paths.mainTo + 1, m - std::min(m, kEchoSpread));
                 j <= std::min(kTaps - 1, m + kEchoSpread); ++j) {
                chosen[j] = true;
            }
        }
    }
    if (!echoes) {
        return std::nullopt;
    }
    for (std::size_t m = 0; m < kTaps; ++m) {
        if (chosen[m]) {
            paths.support.push_back(m);
        }
    }
    const std::size_t size = paths.support.size();
    const auto& support = paths.support;
    std::vector<Complex> normal(size * size);
    paths.taps.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        for (std::size_t j = 0; j < size; ++j) {
            normal[i * size + j] = support[i] >= support[j] ? autocorrelation[support[i] - support[j]]
                                                            : std::conj(autocorrelation[support[j] - support[i]]);
        }
        paths.taps[i] = cross[support[i]];
    }
    if (!SolveHermitian(normal, paths.taps, size)) {
        return std::nullopt;
    }
    return paths;
}

// The echoes at 2000 values per second, brought back to the input's rate and band and taken away from it.
std::vector<float> Subtract(std::span<const float> window, const EchoPaths& paths, const std::vector<Complex>& sent,
                            std::size_t count, double omega, std::size_t history = kEchoHistory) {
    const auto& lowPass = EchoLowPass();
    const std::size_t shift = history + kEchoLead;
    std::vector<Complex> echo(count + 1, 0.0);
    for (std::size_t n = 0; n < echo.size(); ++n) {
        Complex sum = 0.0;
        for (std::size_t i = 0; i < paths.support.size(); ++i) {
            if (paths.support[i] > paths.mainTo) {
                sum += paths.taps[i] * sent[n + shift - paths.support[i]];
            }
        }
        echo[n] = sum;
    }
    std::vector<float> cleaned(window.begin(), window.end());
    // Interpolation by the same low-pass filter: the taps that fall on the baseband values around each sample,
    // 2 x 8 for the real part of a single-sided baseband and for the seven values between every two.
    const Complex step = std::polar(1.0, omega);
    Complex phasor = 2.0 * kEchoDecimation;
    for (std::size_t i = 0; i < window.size(); ++i) {
        const auto at = static_cast<std::int64_t>(i);
        Complex value = 0.0;
        const std::int64_t lowest = at - kEchoFilterHalf;
        std::int64_t n = lowest <= 0 ? 0 : (lowest + kEchoDecimation - 1) / kEchoDecimation;
        for (; n * kEchoDecimation <= at + kEchoFilterHalf && n < static_cast<std::int64_t>(echo.size()); ++n) {
            value += echo[static_cast<std::size_t>(n)] *
                     lowPass[static_cast<std::size_t>(n * kEchoDecimation - at + kEchoFilterHalf)];
        }
        cleaned[i] -= static_cast<float>((value * phasor).real());
        phasor *= step;
        if ((i & 1023u) == 1023u) {
            phasor = std::polar(2.0 * kEchoDecimation, omega * static_cast<double>(i + 1));
        }
    }
    return cleaned;
}

} // namespace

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

EchoCanceller::EchoCanceller(std::span<const float> window, std::int64_t windowStart, double ratio)
    : window_(window), windowStart_(windowStart), omega_(2.0 * std::numbers::pi * kEchoCentre * ratio / kRate) {
    // The received window as one complex baseband around the middle of the three tones, 2000 values per second.
    std::vector<Complex> mixed(window.size());
    MixDownPlain(window.data(), window.size(), omega_, mixed.data());
    received_.assign(window.size() / kEchoDecimation, 0.0);
    Decimate(mixed, EchoLowPass(), received_);
}

std::optional<EchoCanceller::Rebuilt> EchoCanceller::Rebuild(const Timing& timing,
                                                             const std::array<std::uint8_t, kSymbolCount>& symbols,
                                                             const std::vector<int>& starts, std::size_t taps) const {
    if (starts.size() != static_cast<std::size_t>(kSymbolCount)) {
        return std::nullopt;
    }
    const std::int64_t windowEnd = windowStart_ + static_cast<std::int64_t>(window_.size());
    const Timeline line = PlaceSymbols(timing, symbols, starts);
    Rebuilt rebuilt;
    rebuilt.sent = RebuildSent(line, symbols, timing.ratio, omega_, windowStart_, windowEnd, taps);
    rebuilt.fitEnd = std::min<std::size_t>(
        received_.size(), static_cast<std::size_t>(std::max<double>(
                              0.0, (line.transmissionEnd - static_cast<double>(windowStart_)) / kEchoDecimation)));
    if (rebuilt.fitEnd < rebuilt.fitStart + 4 * taps) {
        return std::nullopt;
    }
    return rebuilt;
}

std::optional<std::vector<float>> EchoCanceller::Cancel(const Timing& timing,
                                                        const std::array<std::uint8_t, kSymbolCount>& symbols,
                                                        const std::vector<int>& starts) const {
    const std::optional<Rebuilt> rebuilt = Rebuild(timing, symbols, starts, kEchoTaps);
    if (!rebuilt) {
        return std::nullopt;
    }
    const auto& [sent, fitStart, fitEnd] = *rebuilt;
    const std::optional<EchoPaths> paths = FitEchoes(received_, sent, fitStart, fitEnd);
    if (!paths) {
        return std::nullopt;
    }
    return Subtract(window_, *paths, sent, received_.size(), omega_);
}

std::optional<std::vector<float>> EchoCanceller::CancelRoom(const Timing& timing,
                                                            const std::array<std::uint8_t, kSymbolCount>& symbols,
                                                            const std::vector<int>& starts) const {
    const std::optional<Rebuilt> rebuilt = Rebuild(timing, symbols, starts, kRoomTaps);
    if (!rebuilt) {
        return std::nullopt;
    }
    const auto& [sent, fitStart, fitEnd] = *rebuilt;
    NormalEquations normal{std::vector<Complex>(kRoomTaps, 0.0), std::vector<Complex>(kRoomTaps, 0.0)};
    Accumulate(normal, received_, sent, kRoomTaps + kEchoLead, fitStart, fitEnd);
    std::vector<Complex> channel;
    if (!SolveNormal(normal, kEchoRidge, channel)) {
        return std::nullopt;
    }
    std::size_t main = 0;
    for (std::size_t m = 0; m < kRoomTaps; ++m) {
        main = std::norm(channel[m]) > std::norm(channel[main]) ? m : main;
    }
    // Every tap after the main path is taken away: in a room each is part of the tail, and the decisions it was learnt
    // from hold few errors.
    EchoPaths paths;
    paths.mainTo = std::min(kRoomTaps - 1, main + kEchoMainWidth);
    for (std::size_t m = 0; m < kRoomTaps; ++m) {
        paths.support.push_back(m);
        paths.taps.push_back(channel[m]);
    }
    return Subtract(window_, paths, sent, received_.size(), omega_, kRoomTaps);
}

} // namespace velmar::receiver
