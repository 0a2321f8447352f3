// The simulated radio chain.
#include "channel.hpp"

#include "frame_check.hpp"
#include "synthesizer.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace velmar::sim {

namespace {

constexpr double kRate = 16000.0;

// In-place iterative radix-2 FFT; `inverse` leaves the result unscaled.
void Fft(std::vector<std::complex<double>>& data, bool inverse) {
    // The butterflies below assume n is a power of two; Convolve, the only caller here, always
    // pads to one.
    const std::size_t n = data.size();
    // Bit-reversal permutation: j holds the bit-reversed index of i, and each step adds one to it
    // from the top bit down, clearing set bits as carries. Swapping only when i < j exchanges each
    // pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(data[i], data[j]);
        }
    }
    // Stages of butterflies over blocks of 2, 4, … n samples, each combining two half-blocks
    // already transformed.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        // The twiddle turns clockwise for the forward transform and anticlockwise for the inverse.
        // No 1/n is applied, so a forward then inverse pass scales by n.
        const double angle = 2.0 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1.0 : -1.0);
        const std::complex<double> step = std::polar(1.0, angle);
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> a = data[start + k];
                const std::complex<double> b = data[start + k + length / 2] * w;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
}

} // namespace

// Only the last of the `output` calls to Synthesize is kept. With output 0 or less, the result is
// empty.
std::vector<double> Transmission(const Frame& frame, bool filterOn, double alpha, int output) {
    Synthesizer synth;
    synth.SetFilterCoefficient(alpha);
    std::vector<std::int16_t> samples;
    for (int i = 0; i < output; ++i) {
        samples = synth.Synthesize(frame, filterOn).samples;
    }
    return {samples.begin(), samples.end()};
}

// Bytes 0 and 1 are fixed and bytes 2 to 13 take 12 draws from `random`. The frames a seeded
// generator yields therefore depend on every draw made on it in between.
Frame RandomFrame(std::mt19937_64& random) {
    Frame frame{};
    frame[0] = 1;
    frame[1] = 2;
    for (std::size_t i = 2; i < 14; ++i) {
        frame[i] = static_cast<std::uint8_t>(random() & 0xFFu);
    }
    // The CRC covers the first 14 bytes and is stored high byte first in bytes 14 and 15.
    const std::uint16_t code = Crc16CcittFalse(std::span(frame).first(14));
    frame[14] = static_cast<std::uint8_t>(code >> 8);
    frame[15] = static_cast<std::uint8_t>(code & 0xFFu);
    return frame;
}

double NoiseVariance(double esN0Db, double amplitude) {
    // A²/2 is the power of a sine of peak A, and times kSymbolSamplesForEsN0 it gives Es. N0 is Es
    // / 10^(dB/10), and the returned variance is N0/2. For example, 10 dB gives
    // A²·kSymbolSamplesForEsN0/40.
    return amplitude * amplitude / 2.0 * kSymbolSamplesForEsN0 / (2.0 * std::pow(10.0, esN0Db / 10.0));
}

std::vector<double> WhiteNoise(std::size_t count, double variance, std::uint64_t seed) {
    // The noise depends only on seed, count and variance. Two signals of equal length given the
    // same seed get identical noise.
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0.0, std::sqrt(variance));
    std::vector<double> noise(count);
    for (double& x : noise) {
        x = gauss(random);
    }
    return noise;
}

void AddWhiteNoise(std::vector<double>& signal, double variance, std::uint64_t seed) {
    const std::vector<double> noise = WhiteNoise(signal.size(), variance, seed);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] += noise[i];
    }
}

// Coefficients from the audio-EQ cookbook of R. Bristow-Johnson.
Biquad Biquad::HighPass(double frequency, double q) {
    const double w = 2.0 * std::numbers::pi * frequency / kRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0_ = (1.0 + std::cos(w)) / 2.0 / a0;
    f.b1_ = -(1.0 + std::cos(w)) / a0;
    f.b2_ = f.b0_;
    f.a1_ = -2.0 * std::cos(w) / a0;
    f.a2_ = (1.0 - alpha) / a0;
    return f;
}

Biquad Biquad::LowPass(double frequency, double q) {
    const double w = 2.0 * std::numbers::pi * frequency / kRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0_ = (1.0 - std::cos(w)) / 2.0 / a0;
    f.b1_ = (1.0 - std::cos(w)) / a0;
    f.b2_ = f.b0_;
    f.a1_ = -2.0 * std::cos(w) / a0;
    f.a2_ = (1.0 - alpha) / a0;
    return f;
}

// Direct form I: the state holds the last two inputs and outputs. A Biquad must therefore see one
// stream's samples in order, and each new Biquad starts from rest.
double Biquad::Step(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
}

void VoiceBandPass(std::vector<double>& signal) {
    // Two sections per side with the Q values of a fourth-order Butterworth filter.
    std::array<Biquad, 4> sections{Biquad::HighPass(300.0, 0.5411961), Biquad::HighPass(300.0, 1.3065630),
                                   Biquad::LowPass(3000.0, 0.5411961), Biquad::LowPass(3000.0, 1.3065630)};
    // Each sample passes through all four sections in order before the next sample. The sections
    // are built anew per call, so each call starts from rest.
    for (double& x : signal) {
        for (Biquad& section : sections) {
            x = section.Step(x);
        }
    }
}

void Tilt(std::vector<double>& signal, double db) {
    // Frequency sampling of the wanted magnitude, Hann window, 257 taps; the gain is held flat outside
    // 350..1200 Hz, around the three tones, so that the chain does not lift the noise far above the signal.
    constexpr int kTaps = 257;
    constexpr int kCentre = kTaps / 2;
    // The dB gain is slope·ln(f/centre), with centre the geometric mean of 470 and 889 Hz (about
    // 646 Hz). A 12 dB tilt thus gives −6 dB at 470 Hz, 0 at the centre and +6 dB at 889 Hz.
    const double slope = db / std::log(889.0 / 470.0);
    const double centre = std::sqrt(470.0 * 889.0);
    auto magnitude = [&](double f) {
        // Below 350 Hz the gain is that of 350 Hz, and above 1200 Hz that of 1200 Hz.
        const double clamped = std::clamp(f, 350.0, 1200.0);
        return std::pow(10.0, slope * std::log(clamped / centre) / 20.0);
    };
    std::vector<double> taps(kTaps);
    // Inverse DFT of a real, even magnitude sampled at k·16000/257 Hz, for k up to 128. It gives
    // symmetric taps centred on tap 128 with zero phase about it. The DC term uses the clamped 350
    // Hz gain.
    for (int n = 0; n < kTaps; ++n) {
        double sum = magnitude(0.0);
        for (int k = 1; k <= kCentre; ++k) {
            sum += 2.0 * magnitude(k * kRate / kTaps) * std::cos(2.0 * std::numbers::pi * k * (n - kCentre) / kTaps);
        }
        // Taking n + 0.5 makes the Hann window symmetric about tap 128, since (128 + 0.5)/257 is
        // one half, so the taps keep linear phase.
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (n + 0.5) / kTaps);
        taps[static_cast<std::size_t>(n)] = sum / kTaps * window;
    }
    // Linear phase: the output is advanced by the filter's delay so that times in the file stay where they were.
    std::vector<double> out(signal.size(), 0.0);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        double sum = 0.0;
        for (int n = 0; n < kTaps; ++n) {
            // out[i] draws on signal[i − 128 … i + 128]. Samples beyond either end count as zero,
            // so the first and last 128 outputs see a partial filter.
            const auto j = static_cast<std::ptrdiff_t>(i) + kCentre - n;
            if (j >= 0 && j < static_cast<std::ptrdiff_t>(signal.size())) {
                sum += taps[static_cast<std::size_t>(n)] * signal[static_cast<std::size_t>(j)];
            }
        }
        out[i] = sum;
    }
    signal = std::move(out);
}

void PreEmphasis(std::vector<double>& signal, double tau) {
    // y = x + k(x − previous), with k = tau·16000. The first sample, with previous 0, is scaled by
    // 1 + k.
    const double k = tau * kRate;
    double previous = 0.0;
    for (double& x : signal) {
        const double input = x;
        x = input + k * (input - previous);
        previous = input;
    }
}

void DeEmphasis(std::vector<double>& signal, double tau) {
    const double k = tau * kRate;
    double previous = 0.0;
    for (double& x : signal) {
        // Solves (1 + k)y − k·y_prev = x, exactly undoing PreEmphasis with the same tau, since
        // both start from zero.
        x = (x + k * previous) / (1.0 + k);
        previous = x;
    }
}

void LevelAndClip(std::vector<double>& signal, double gainDb) {
    const double gain = std::pow(10.0, gainDb / 20.0);
    for (double& x : signal) {
        // Rounding uses the current rounding mode (to even by default). The range runs one step
        // further below zero than above, as with two's-complement samples.
        x = std::clamp(std::nearbyint(x * gain), -kFullScale, kFullScale - 1.0);
    }
}

std::vector<double> Resample(std::span<const double> signal, double ratio) {
    constexpr int kHalf = 32;
    // When shrinking (ratio < 1) the cutoff follows the new Nyquist rate, with 5 % to spare.
    // Multiplying each term by cutoff keeps the DC gain near one.
    const double cutoff = std::min(1.0, ratio) * 0.95;
    // ratio is output rate over input rate. For example, 100 samples at ratio 1.01 give 101
    // outputs, and output 50 is taken from input time 49.505.
    const auto count = static_cast<std::size_t>(static_cast<double>(signal.size()) * ratio);
    std::vector<double> out(count, 0.0);
    for (std::size_t m = 0; m < count; ++m) {
        const double t = static_cast<double>(m) / ratio;
        const auto centre = static_cast<std::ptrdiff_t>(std::floor(t));
        double sum = 0.0;
        // 64 taps, from centre − 31 to centre + 32. The Hann window falls to zero at a distance of
        // 32, and taps off either end are skipped, which lowers the gain near the edges.
        for (std::ptrdiff_t j = centre - kHalf + 1; j <= centre + kHalf; ++j) {
            if (j < 0 || j >= static_cast<std::ptrdiff_t>(signal.size())) {
                continue;
            }
            const double d = t - static_cast<double>(j);
            const double x = std::numbers::pi * d * cutoff;
            // The guard avoids 0/0 when t falls exactly on a sample.
            const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * d / kHalf);
            sum += signal[static_cast<std::size_t>(j)] * cutoff * sinc * window;
        }
        out[m] = sum;
    }
    return out;
}

void AddEchoes(std::vector<double>& signal, std::span<const Echo> echoes) {
    // Each echo is added from the dry copy, so echoes never echo one another. The length is
    // unchanged, and anything delayed past the end is lost.
    const std::vector<double> dry = signal;
    for (const Echo& echo : echoes) {
        // A negative delay is taken as zero.
        const auto delay = static_cast<std::size_t>(std::max(0.0, std::round(echo.delay * kRate)));
        for (std::size_t i = delay; i < signal.size(); ++i) {
            signal[i] += echo.strength * dry[i - delay];
        }
    }
}

std::array<Echo, 2> RandomDoubleEcho(std::uint64_t seed, double firstDelay, double lastDelay, double weakest,
                                     double strongest) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> delay(firstDelay, lastDelay);
    std::uniform_real_distribution<double> strength(weakest, strongest);
    std::array<Echo, 2> echoes{};
    echoes[0] = {delay(random), strength(random)};
    do {
        echoes[1] = {delay(random), strength(random)};
    } while (std::round(echoes[1].delay * kRate) == std::round(echoes[0].delay * kRate));
    return echoes;
}

std::vector<double> RoomResponse(double reverberationTime, double reverberantDb, std::uint64_t seed, double predelay) {
    // Power falls by 60 dB in the reverberation time: amplitude exp(-t / tau) with tau = RT / ln(1000).
    const double tau = reverberationTime / std::log(1000.0);
    const auto start = static_cast<std::size_t>(std::round(predelay * kRate));
    // The tail runs until it is 80 dB down. For example, RT 0.5 s gives ceil(0.5·4/3·16000) =
    // 10667 samples after the predelay.
    const auto length = start + static_cast<std::size_t>(std::ceil(reverberationTime * 80.0 / 60.0 * kRate));
    std::vector<double> response(length, 0.0);
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    double tailEnergy = 0.0;
    for (std::size_t i = start; i < length; ++i) {
        const double t = static_cast<double>(i - start) / kRate;
        response[i] = gauss(random) * std::exp(-t / tau);
        tailEnergy += response[i] * response[i];
    }
    // Scales the decaying Gaussian tail so that its total energy is reverberantDb relative to the
    // unit direct sound. At 0 dB the tail carries as much energy as the direct path.
    const double scale = tailEnergy > 0.0 ? std::sqrt(std::pow(10.0, reverberantDb / 10.0) / tailEnergy) : 0.0;
    for (double& x : response) {
        x *= scale;
    }
    // The unit direct sound is set after scaling, so the scale does not reach it.
    response[0] = 1.0;
    return response;
}

double ToneGainDb(std::span<const double> response, double frequency) {
    std::complex<double> gain = 0.0;
    for (std::size_t n = 0; n < response.size(); ++n) {
        gain += response[n] * std::polar(1.0, -2.0 * std::numbers::pi * frequency * static_cast<double>(n) / kRate);
    }
    // Power of the response's DTFT at `frequency`. The floor keeps the result at or above −300 dB.
    return 10.0 * std::log10(std::max(std::norm(gain), 1e-30));
}

void Convolve(std::vector<double>& signal, std::span<const double> response) {
    if (signal.empty() || response.empty()) {
        return;
    }
    std::size_t n = 1;
    // The padded length is at least the full linear-convolution length, so the circular product
    // has no wrap-around.
    while (n < signal.size() + response.size()) {
        n <<= 1;
    }
    std::vector<std::complex<double>> x(n);
    std::vector<std::complex<double>> h(n);
    std::copy(signal.begin(), signal.end(), x.begin());
    std::copy(response.begin(), response.end(), h.begin());
    Fft(x, false);
    Fft(h, false);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] *= h[i];
    }
    Fft(x, true);
    // Divides out the n the inverse FFT leaves in. Only the first signal.size() outputs are kept,
    // so the response delays the signal and its tail past the end is dropped.
    for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] = x[i].real() / static_cast<double>(n);
    }
}

std::array<SymbolSlot, kSymbolCount> SymbolSlots(const Frame& frame) {
    std::array<SymbolSlot, kSymbolCount> slots{};
    const auto symbols = FrameSymbols(frame);
    // Slot times count from the start of the transmission, after the preamble, each slot as long
    // as its symbol's tone.
    std::size_t at = kPreambleSamples;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const auto length = static_cast<std::size_t>(kToneSymbols[symbols[k]].samples);
        slots[k] = {at, length, symbols[k]};
        at += length;
    }
    return slots;
}

std::vector<int> DropSymbols(std::vector<double>& signal, std::size_t offset, const Frame& frame, double dropDb,
                             double fraction, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::bernoulli_distribution dropped(fraction);
    const double gain = std::pow(10.0, -dropDb / 20.0);
    std::vector<int> indices;
    const auto slots = SymbolSlots(frame);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        // One draw per symbol whether or not the previous was dropped, so a seed gives the same
        // pattern for any signal.
        if (!dropped(random)) {
            continue;
        }
        indices.push_back(static_cast<int>(k));
        const std::size_t end = std::min(signal.size(), offset + slots[k].start + slots[k].length);
        // Slots starting at or past the signal's end give an empty range and change nothing.
        for (std::size_t i = std::min(end, offset + slots[k].start); i < end; ++i) {
            signal[i] *= gain;
        }
    }
    return indices;
}

std::array<std::uint8_t, kSymbolCount> IdealEnergyDecisions(std::span<const double> signal, std::size_t offset,
                                                            const Frame& frame) {
    std::array<std::uint8_t, kSymbolCount> decisions{};
    const auto slots = SymbolSlots(frame);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        double best = -1.0;
        for (std::size_t v = 0; v < kToneSymbols.size(); ++v) {
            std::complex<double> sum = 0.0;
            const double step = 2.0 * std::numbers::pi * kToneSymbols[v].frequency / kRate;
            for (std::size_t i = 0; i < slots[k].length; ++i) {
                const std::size_t at = offset + slots[k].start + i;
                if (at < signal.size()) {
                    // The correlation's phase restarts at each slot, and only the magnitude is
                    // compared. Samples past the signal's end are left out.
                    sum += signal[at] * std::polar(1.0, -step * static_cast<double>(i));
                }
            }
            // A strict comparison keeps the lower tone on a tie. best starts below zero, so an
            // all-zero slot still decides tone 0.
            if (std::norm(sum) > best) {
                best = std::norm(sum);
                decisions[k] = static_cast<std::uint8_t>(v);
            }
        }
    }
    return decisions;
}

bool IdealEnergyReceives(std::span<const double> signal, std::size_t offset, const Frame& frame) {
    // True only when every symbol's decision matches.
    return IdealEnergyDecisions(signal, offset, frame) == FrameSymbols(frame);
}

double MeasuredGainDb(const std::function<void(std::vector<double>&)>& filter, double frequency) {
    std::vector<double> sine(32000);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        sine[i] = std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate);
    }
    filter(sine);
    // The second half, after the filter has settled: the peak of a sine is sqrt(2) times its RMS.
    double power = 0.0;
    // Measures samples 8000 to 23999, the middle second of the two-second sine. Mean square times
    // 2 is the squared peak, so a filter that leaves the unit sine unchanged gives 0 dB.
    for (std::size_t i = 8000; i < 24000; ++i) {
        power += sine[i] * sine[i];
    }
    return 10.0 * std::log10(power / 16000.0 * 2.0);
}

std::vector<float> ToFloat(std::span<const double> signal) {
    std::vector<float> out(signal.size());
    std::transform(signal.begin(), signal.end(), out.begin(),
                   [](double x) { return static_cast<float>(x / kFullScale); });
    return out;
}

} // namespace velmar::sim
