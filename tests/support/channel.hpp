// A simulated radio chain for testing and measuring the decoder: seeded noise, voice band-pass, tilt,
// pre-/de-emphasis, level and clipping, clock mismatch, echoes and room reverberation. Signals are doubles at the
// synthesizer's scale.
#pragma once

#include "frame.hpp"
#include "synthesizer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <vector>

namespace velmar::sim {

inline constexpr double kFullScale = 32768.0;
inline constexpr double kSymbolSamplesForEsN0 = 325.0;

// The samples of the n-th output (1-based) of a frame since program start: the phase runs on between outputs.
std::vector<double> Transmission(const Frame& frame, bool filterOn = true, double alpha = 0.2, int output = 1);

// A frame with random parameter bytes and its check code.
Frame RandomFrame(std::mt19937_64& random);

// Noise variance per sample for an Es/N0 in dB, with peak amplitude A: Es/N0 = (A^2 / 2) N / (2 s2), N = 325.
double NoiseVariance(double esN0Db, double amplitude = 30000.0);

// Gaussian white noise of a variance, from a seeded generator.
std::vector<double> WhiteNoise(std::size_t count, double variance, std::uint64_t seed);
void AddWhiteNoise(std::vector<double>& signal, double variance, std::uint64_t seed);

// Second-order section, direct form I.
class Biquad {
public:
    static Biquad HighPass(double frequency, double q = 0.70710678118654752);
    static Biquad LowPass(double frequency, double q = 0.70710678118654752);
    double Step(double x);

private:
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// The voice channel of a radio: 300 to 3000 Hz, fourth order on each side.
void VoiceBandPass(std::vector<double>& signal);

// A linear-phase filter whose gain in dB rises linearly with log frequency: `db` more at 889 Hz than at 470 Hz,
// 0 dB at their geometric mean, flat outside 350..1200 Hz (a negative value tilts the other way).
void Tilt(std::vector<double>& signal, double db);

// First-order FM pre-emphasis (a zero at 1 / (2 pi tau)) and the matching de-emphasis; together they cancel.
void PreEmphasis(std::vector<double>& signal, double tau = 750e-6);
void DeEmphasis(std::vector<double>& signal, double tau = 750e-6);

// Gain in dB, then clipping at 16-bit full scale and rounding to whole samples.
void LevelAndClip(std::vector<double>& signal, double gainDb);

// The signal played at 16000 samples per second but recorded at 16000 * ratio, read as 16000 again: tones rise
// by 1 / ratio and symbols shorten by ratio. Windowed-sinc interpolation.
std::vector<double> Resample(std::span<const double> signal, double ratio);

// A delayed copy of the signal: delay in seconds, strength as an amplitude factor (0.5 is half strength).
struct Echo {
    double delay;
    double strength;
};

// Adds each echo to the signal (delays rounded to whole samples); the length stays, what falls past the end is
// lost. Strengths may be negative (a reflection that inverts).
void AddEchoes(std::vector<double>& signal, std::span<const Echo> echoes);

// Two echoes at random within the first part of a second: delays uniform in [firstDelay, lastDelay] seconds (never
// the same whole sample), strengths uniform in [weakest, strongest] of the direct sound. Seeded.
std::array<Echo, 2> RandomDoubleEcho(std::uint64_t seed, double firstDelay = 0.005, double lastDelay = 0.040,
                                     double weakest = 0.3, double strongest = 0.55);

// The impulse response of a room: the direct path (1 at sample 0), then from `predelay` seconds on a diffuse
// tail of seeded Gaussian noise whose power decays by 60 dB in `reverberationTime` seconds. The tail's energy is
// `reverberantDb` relative to the direct path's (0 dB: as much reverberant energy as direct; the direct-to-
// reverberant ratio is its negative). Cut where the tail has fallen by 80 dB.
std::vector<double> RoomResponse(double reverberationTime, double reverberantDb, std::uint64_t seed,
                                 double predelay = 0.003);

// The level in dB that a steady tone of `frequency` Hz keeps through `response` (at the sample rate): a room's
// tail can cancel much of it, as it cancels a preamble's steady tone.
double ToneGainDb(std::span<const double> response, double frequency);

// The signal convolved with an impulse response (same length; what falls past the end is lost). FFT-based.
void Convolve(std::vector<double>& signal, std::span<const double> response);

// Where a data symbol of a transmission lies: its first sample counted from the transmission's first, its length
// and its value.
struct SymbolSlot {
    std::size_t start;
    std::size_t length;
    std::uint8_t value;
};

// The 128 data symbols of a frame's transmission, in order, as the sender's clock places them.
std::array<SymbolSlot, kSymbolCount> SymbolSlots(const Frame& frame);

// A codec that now and then loses a symbol's level: each data symbol of the transmission that starts at sample
// `offset` is, with probability `fraction`, taken down by `dropDb` for its whole length. Seeded; gives the indices of
// the symbols dropped.
std::vector<int> DropSymbols(std::vector<double>& signal, std::size_t offset, const Frame& frame, double dropDb,
                             double fraction, std::uint64_t seed);

// The reference receiver with known timing: every data symbol's slot (as the sender placed it, from sample `offset`
// on) taken as the tone of the most energy there, each tone's energy over the slot at unknown phase. Gives the 128
// decisions; the frame is received when all of them are its symbols.
std::array<std::uint8_t, kSymbolCount> IdealEnergyDecisions(std::span<const double> signal, std::size_t offset,
                                                            const Frame& frame);
bool IdealEnergyReceives(std::span<const double> signal, std::size_t offset, const Frame& frame);

// Gain in dB of a filter at a frequency, measured with a steady sine through it.
double MeasuredGainDb(const std::function<void(std::vector<double>&)>& filter, double frequency);

// Samples for the decoder: doubles at the synthesizer's scale to floats at full scale 1.
std::vector<float> ToFloat(std::span<const double> signal);

} // namespace velmar::sim
