// An hour of noise, tones, speech-like and music-like audio, heard with an echo: no frame passes the check code
// except the transmissions placed in it, which are all found wherever they start. Half of the frames that do not
// start 01 02 had symbols dropped by a codec.
#include "channel.hpp"
#include "demodulator.hpp"
#include "frame_check.hpp"

#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

namespace velmar {
namespace {

constexpr double kRate = 16000.0;

// A sine by rotation, cheap enough for an hour of many voices.
class Oscillator {
public:
    Oscillator() = default;
    explicit Oscillator(double frequency) : step_(std::polar(1.0, 2.0 * std::numbers::pi * frequency / kRate)) {}
    double Next() {
        phasor_ *= step_;
        return phasor_.imag();
    }

private:
    std::complex<double> step_{1.0, 0.0};
    std::complex<double> phasor_{1.0, 0.0};
};

// Makes the hour piece by piece from a seeded generator, switching material every few seconds.
class AudioHour {
public:
    explicit AudioHour(std::uint64_t seed) : random_(seed) {}

    double Next() {
        if (left_ <= 0) {
            Begin();
        }
        --left_;
        switch (kind_) {
        case Kind::Noise:
            return gauss_(random_) * level_;
        case Kind::Tones:
            return Tones();
        case Kind::Speech:
            return Speech();
        case Kind::Music:
            return Music();
        case Kind::Impostor:
            return Impostor();
        }
        return 0.0;
    }

private:
    enum class Kind { Noise, Tones, Speech, Music, Impostor };

    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random_); }

    void Begin() {
        kind_ = static_cast<Kind>(std::uniform_int_distribution<int>(0, 4)(random_));
        left_ = static_cast<std::int64_t>(Uniform(3.0, 30.0) * kRate);
        level_ = 30000.0 * std::pow(10.0, Uniform(-40.0, 0.0) / 20.0);
        pieceLeft_ = 0;
        if (kind_ == Kind::Impostor) {
            // A transmission of a frame that does not start 01 02, then a stretch of the three tones at random.
            Frame frame{};
            for (auto& byte : frame) {
                byte = static_cast<std::uint8_t>(random_() & 0xFFu);
            }
            frame[0] = static_cast<std::uint8_t>(frame[0] | 0x80u);
            const std::uint16_t code = Crc16CcittFalse(std::span(frame).first(14));
            frame[14] = static_cast<std::uint8_t>(code >> 8);
            frame[15] = static_cast<std::uint8_t>(code & 0xFFu);
            impostor_ = sim::Transmission(frame, true, Uniform(0.05, 1.0));
            impostorAt_ = 0;
            // Every other one through a codec that drops 1 in 10 symbols by 6 to 15 dB, which the decoder then
            // scores with each slot's level free.
            if ((random_() & 1u) != 0) {
                const double dropDb = Uniform(6.0, 15.0);
                sim::DropSymbols(impostor_, 0, frame, dropDb, 0.1, random_());
            }
        }
    }

    double Tones() {
        // Steady tones, the three signal tones among them, in pieces of 20 ms to 2 s.
        if (pieceLeft_-- <= 0) {
            const double tones[] = {470.0, 615.0, 889.0, Uniform(200.0, 3000.0), 1750.0};
            oscillators_[0] = Oscillator(tones[std::uniform_int_distribution<int>(0, 4)(random_)]);
            oscillators_[1] = Oscillator(Uniform(300.0, 1700.0));
            second_ = Uniform(0.0, 1.0) < 0.3;
            pieceLeft_ = static_cast<std::int64_t>(Uniform(0.02, 2.0) * kRate);
        }
        return level_ * (oscillators_[0].Next() + (second_ ? 0.5 * oscillators_[1].Next() : 0.0));
    }

    double Speech() {
        // A glottal pulse train through two moving formant resonators, in syllables of 100 to 300 ms.
        if (pieceLeft_-- <= 0) {
            pitchPeriod_ = static_cast<int>(kRate / Uniform(90.0, 260.0));
            formants_[0] = sim::Biquad::LowPass(Uniform(300.0, 900.0), 8.0);
            formants_[1] = sim::Biquad::LowPass(Uniform(900.0, 2800.0), 6.0);
            voiced_ = Uniform(0.0, 1.0) < 0.75;
            pieceLeft_ = static_cast<std::int64_t>(Uniform(0.1, 0.3) * kRate);
            syllable_ = pieceLeft_;
        }
        const double envelope = std::sin(std::numbers::pi * static_cast<double>(pieceLeft_) / syllable_);
        const double excitation = voiced_ ? (++pulse_ % pitchPeriod_ == 0 ? 1.0 : 0.0) * 20.0 : gauss_(random_);
        return level_ * 0.1 * envelope * (formants_[0].Step(excitation) + 0.5 * formants_[1].Step(excitation));
    }

    double Music() {
        // Chords of up to three notes of the tempered scale with four harmonics each, 100 to 600 ms long.
        if (pieceLeft_-- <= 0) {
            for (std::size_t n = 0; n < 3; ++n) {
                const double note = 110.0 * std::pow(2.0, std::uniform_int_distribution<int>(0, 36)(random_) / 12.0);
                for (std::size_t h = 0; h < 4; ++h) {
                    harmonics_[n * 4 + h] = Oscillator(note * static_cast<double>(h + 1));
                }
            }
            notes_ = std::uniform_int_distribution<int>(1, 3)(random_);
            pieceLeft_ = static_cast<std::int64_t>(Uniform(0.1, 0.6) * kRate);
        }
        double sum = 0.0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(notes_) * 4; ++i) {
            sum += harmonics_[i].Next() / static_cast<double>(1 + i % 4);
        }
        return level_ * 0.3 * sum;
    }

    double Impostor() {
        if (impostorAt_ < impostor_.size()) {
            return impostor_[impostorAt_++];
        }
        if (pieceLeft_-- <= 0) {
            oscillators_[0] =
                Oscillator(kToneSymbols[std::uniform_int_distribution<std::size_t>(0, 2)(random_)].frequency);
            pieceLeft_ = static_cast<std::int64_t>(Uniform(0.019, 0.022) * kRate);
        }
        return 30000.0 * oscillators_[0].Next();
    }

    std::mt19937_64 random_;
    std::normal_distribution<double> gauss_;
    Kind kind_ = Kind::Noise;
    std::int64_t left_ = 0;
    std::int64_t pieceLeft_ = 0;
    double level_ = 0.0;
    std::array<Oscillator, 2> oscillators_{};
    bool second_ = false;
    std::array<Oscillator, 12> harmonics_{};
    int notes_ = 1;
    int pitchPeriod_ = 100;
    std::int64_t pulse_ = 0;
    std::int64_t syllable_ = 1;
    bool voiced_ = true;
    std::array<sim::Biquad, 2> formants_{};
    std::vector<double> impostor_;
    std::size_t impostorAt_ = 0;
};

TEST(DemodulatorHour, FindsNoFalseFramesAndEveryRealOne) {
    constexpr std::int64_t kHour = 3600 * 16000;
    std::mt19937_64 random(3600);
    // Twelve transmissions at random sample positions, over the background 20 dB down.
    struct Placed {
        std::int64_t start;
        Frame frame;
        std::vector<double> samples;
    };
    std::vector<Placed> placed;
    for (int i = 0; i < 12; ++i) {
        const std::int64_t start =
            i * (kHour / 12) + std::uniform_int_distribution<std::int64_t>(0, kHour / 12 - 70000)(random);
        const Frame frame = sim::RandomFrame(random);
        placed.push_back({start, frame, sim::Transmission(frame, true, 0.2, 1 + i % 5)});
    }

    // Everything reaches the receiver with an echo two symbols late at 0.4 of the strength, as through a room.
    constexpr std::size_t kEchoDelay = 656;
    constexpr double kEchoStrength = 0.4;
    std::vector<double> ring(kEchoDelay, 0.0);
    std::size_t ringAt = 0;

    AudioHour hour(42);
    Demodulator demodulator;
    std::vector<float> chunk(16000);
    std::size_t next = 0;
    for (std::int64_t at = 0; at < kHour; at += static_cast<std::int64_t>(chunk.size())) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const std::int64_t n = at + static_cast<std::int64_t>(i);
            double x = hour.Next();
            while (next < placed.size() &&
                   n >= placed[next].start + static_cast<std::int64_t>(placed[next].samples.size())) {
                ++next;
            }
            if (next < placed.size() && n >= placed[next].start) {
                x = 0.1 * x + placed[next].samples[static_cast<std::size_t>(n - placed[next].start)];
            }
            const double heard = x + kEchoStrength * ring[ringAt];
            ring[ringAt] = x;
            ringAt = (ringAt + 1) % kEchoDelay;
            chunk[i] = static_cast<float>(std::clamp(heard, -32768.0, 32767.0) / 32768.0);
        }
        demodulator.Push(chunk);
    }
    demodulator.Finish();
    const auto frames = demodulator.TakeFrames();

    std::size_t matched = 0;
    int badCheck = 0;
    for (const DecodedFrame& frame : frames) {
        if (!frame.checkGood) {
            ++badCheck;
            continue;
        }
        const auto it = std::find_if(placed.begin(), placed.end(), [&](const Placed& p) {
            return std::abs(frame.time - static_cast<double>(p.start) / 16000.0) < 0.01;
        });
        ASSERT_NE(it, placed.end()) << "a frame passed the check at " << frame.time << " s: " << HexLine(frame.bytes);
        EXPECT_EQ(frame.bytes, it->frame);
        ++matched;
    }
    EXPECT_EQ(matched, placed.size());
    RecordProperty("frames_with_bad_check_code", badCheck);
}

} // namespace
} // namespace velmar
