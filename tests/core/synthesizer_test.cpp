// The synthesizer: symbols, run lengths, first samples, phase running on from run to run, filter settings.
#include "synthesizer.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace velmar {
namespace {

// Builds the frame the panel's start values produce, so the tests work on a real assembled frame.
Frame StartFrame() {
    TransmitArray transmitArray = InitialTransmitArray();
    AssembleFrame(transmitArray, PanelValues::StartValues());
    return FrameOf(transmitArray);
}

// The twelve middle bytes are zero; the first two and last two are kept as given.
Frame ZeroFrame() {
    return Frame{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x58, 0xCD};
}

TEST(Synthesizer, ToneTableHoldsTheRoundedPeriods) {
    const double periods[] = {10, 12, 18};
    // Symbol s spans periods[s] whole periods, and its sample count is that span in samples,
    // rounded. Symbol 2 spans 18 periods, which the last test shows is 324 samples.
    for (std::size_t s = 0; s < kToneSymbols.size(); ++s) {
        const ToneSymbol& tone = kToneSymbols[s];
        // The increment is the phase advance per sample in radians: 2π times the frequency over
        // the sample rate.
        EXPECT_DOUBLE_EQ(tone.increment, 2.0 * 3.14159265358979323846 * tone.frequency / kSampleRate);
        EXPECT_EQ(tone.samples, static_cast<int>(std::lround(periods[s] * kSampleRate / tone.frequency)));
    }
}

TEST(Synthesizer, EncodesBitsSoThatNoSymbolFollowsItself) {
    const auto symbols = FrameSymbols(StartFrame());
    const std::vector<std::uint8_t> first16(symbols.begin(), symbols.begin() + 16);
    // The first two bytes of the start frame become these sixteen symbols, one symbol per bit.
    EXPECT_EQ(first16, (std::vector<std::uint8_t>{0, 2, 0, 2, 0, 2, 0, 1, 0, 2, 0, 2, 0, 2, 1, 0}));
    // adjacent_find returning end proves that no two neighbouring symbols in the whole frame are
    // equal.
    EXPECT_EQ(std::adjacent_find(symbols.begin(), symbols.end()), symbols.end());

    // 0xFF after a symbol 1, and after a symbol 0.
    Frame frame{};
    frame[0] = 0x01;
    frame[1] = 0xFF;
    auto ones = FrameSymbols(frame);
    // The same byte of ones yields opposite alternations depending on the symbol before it, so a
    // symbol's meaning depends on its predecessor.
    EXPECT_EQ(std::vector<std::uint8_t>(ones.begin() + 8, ones.begin() + 16),
              (std::vector<std::uint8_t>{2, 1, 2, 1, 2, 1, 2, 1}));
    frame[0] = 0x00;
    ones = FrameSymbols(frame);
    EXPECT_EQ(std::vector<std::uint8_t>(ones.begin() + 8, ones.begin() + 16),
              (std::vector<std::uint8_t>{1, 2, 1, 2, 1, 2, 1, 2}));
}

TEST(Synthesizer, SymbolsReadBackAsTheBitsOfAnyFrame) {
    // A fixed seed keeps the 500 random frames the same on every run.
    std::mt19937 random(20120222);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int trial = 0; trial < 500; ++trial) {
        Frame frame{};
        std::generate(frame.begin(), frame.end(), [&] { return static_cast<std::uint8_t>(byte(random)); });
        const auto symbols = FrameSymbols(frame);
        EXPECT_EQ(FrameFromSymbols(symbols), frame);
    }
    // Sequences that break the encoding carry no frame.
    auto symbols = FrameSymbols(StartFrame());
    std::vector<std::uint8_t> broken(symbols.begin(), symbols.end());
    // A first symbol of 2 breaks the encoding, as do a repeat of the previous symbol and the
    // out-of-range symbol 3.
    broken[0] = 2;
    EXPECT_FALSE(FrameFromSymbols(broken));
    broken = {symbols.begin(), symbols.end()};
    broken[5] = broken[4];
    EXPECT_FALSE(FrameFromSymbols(broken));
    broken[5] = 3;
    EXPECT_FALSE(FrameFromSymbols(broken));
    // 127 symbols is one short of the 16 bytes × 8 bits a frame needs.
    EXPECT_FALSE(FrameFromSymbols(std::span(symbols).first(127)));
}

TEST(Synthesizer, RunLengthFollowsTheSymbols) {
    Synthesizer synth;
    const Signal zeros = synth.Synthesize(ZeroFrame(), true);
    const auto& symbols = zeros.symbols;
    // 61 + 7 + 60 = 128 symbols, one per bit of the frame.
    EXPECT_EQ(std::count(symbols.begin(), symbols.end(), 0), 61);
    EXPECT_EQ(std::count(symbols.begin(), symbols.end(), 1), 7);
    EXPECT_EQ(std::count(symbols.begin(), symbols.end(), 2), 60);
    EXPECT_EQ(zeros.samples.size(), 62364u);
    // RunLength predicts the sample count from the symbols alone, without synthesizing.
    EXPECT_EQ(RunLength(symbols), 62364);
    // The closing tail gets no filter-lag entries; only the data symbols do.
    EXPECT_EQ(zeros.filterLag.size(), 62364u - kTailSamples);

    // Every frame lies within the bounds of alternating symbols.
    std::mt19937 random(7);
    for (int trial = 0; trial < 50; ++trial) {
        Frame frame{};
        for (auto& b : frame) {
            b = static_cast<std::uint8_t>(random());
        }
        const auto length = static_cast<std::int32_t>(synth.Synthesize(frame, trial % 2 == 0).samples.size());
        // 60704 and 62496 bound every frame's run length, since each run consists of alternating
        // symbols.
        EXPECT_GE(length, 60704);
        EXPECT_LE(length, 62496);
        EXPECT_EQ(length, RunLength(FrameSymbols(frame)));
    }
}

TEST(Synthesizer, FirstSamplesOfTheFirstRun) {
    struct Case {
        bool filterOn;
        std::vector<std::int16_t> first;
    };
    // The filter changes the opening samples: filtered output starts at 1448, and unfiltered
    // output at 7175.
    const Case cases[] = {{true, {1448, 4045, 7512, 11563, 15886}}, {false, {7175, 13934, 19884, 24679, 28042}}};
    for (const Case& c : cases) {
        Synthesizer synth;
        const Signal signal = synth.Synthesize(StartFrame(), c.filterOn);
        const auto& buf = signal.samples;
        EXPECT_EQ(std::vector<std::int16_t>(buf.begin(), buf.begin() + 5), c.first);
        // The closing tone restarts its phase in every run.
        const auto tail = buf.size() - kTailSamples;
        // The tail starts at 7175 whether or not the filter is on, because the closing tone
        // restarts its phase.
        EXPECT_EQ(buf[tail], 7175);
        const auto extreme = std::minmax_element(buf.begin(), buf.end());
        EXPECT_GE(*extreme.first, -30000);
        EXPECT_LE(*extreme.second, 30000);
        const auto& lag = signal.filterLag;
        EXPECT_EQ(lag.size(), buf.size() - kTailSamples);
        // Every lag value is zero exactly when the filter is off.
        EXPECT_EQ(std::all_of(lag.begin(), lag.end(), [](double y) { return y == 0.0; }), !c.filterOn);
    }
}

TEST(Synthesizer, PhaseRunsOnFromRunToRun) {
    Synthesizer synth;
    const Signal firstRun = synth.Synthesize(StartFrame(), true);
    const auto& first = firstRun.samples;
    const double phaseAfterFirst = synth.Phase();
    const Signal secondRun = synth.Synthesize(StartFrame(), true);
    const auto& second = secondRun.samples;
    EXPECT_EQ(first.size(), second.size());
    EXPECT_EQ(secondRun.symbols, firstRun.symbols);
    // Identical symbols and length but different opening samples show that the second run starts
    // from the phase the first run left behind.
    EXPECT_NE(std::vector<std::int16_t>(first.begin(), first.begin() + 16000),
              std::vector<std::int16_t>(second.begin(), second.begin() + 16000));
    // The closing tone does not depend on the phase.
    EXPECT_TRUE(std::equal(first.end() - kTailSamples, first.end(), second.end() - kTailSamples));
    // The phase keeps growing across runs; it is not reset between them.
    EXPECT_GT(synth.Phase(), phaseAfterFirst);

    // A fresh synthesizer brought to the same phase makes the same samples.
    Synthesizer other;
    other.Synthesize(StartFrame(), true);
    // Output depends only on the frame, the settings and the phase carried in, so two synthesizers
    // with the same history agree.
    EXPECT_EQ(other.Synthesize(StartFrame(), true).samples, second);
}

TEST(Synthesizer, AlphaOneIsTheUnfilteredSignalAndAlphaZeroFreezesThePhase) {
    Synthesizer unfiltered;
    const Signal plain = unfiltered.Synthesize(StartFrame(), false);

    Synthesizer one;
    one.SetFilterCoefficient(1.0);
    const Signal alphaOne = one.Synthesize(StartFrame(), true);
    // With coefficient 1 the filter passes the signal through unchanged: the samples match the
    // unfiltered run, the lag stays zero, and the filter state tracks the phase.
    EXPECT_EQ(alphaOne.samples, plain.samples);
    EXPECT_TRUE(std::all_of(alphaOne.filterLag.begin(), alphaOne.filterLag.end(), [](double y) { return y == 0.0; }));
    EXPECT_EQ(one.FilterState(), one.Phase());
    EXPECT_EQ(unfiltered.FilterState(), 0.0);

    Synthesizer zero;
    zero.SetFilterCoefficient(0.0);
    const auto run = zero.Synthesize(StartFrame(), true).samples;
    const auto data = run.size() - kTailSamples;
    // With coefficient 0 the filtered phase never moves, so every data sample is 0 while the tail
    // still starts at 7175.
    EXPECT_TRUE(std::all_of(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(data),
                            [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(run[data], 7175);
}

TEST(Synthesizer, UnknownSymbolAppendsNothing) {
    Synthesizer synth;
    std::vector<std::int16_t> samples;
    std::vector<double> lag;
    for (const std::uint8_t symbol : {3, 7, 255}) {
        // Symbols 3, 7 and 255 have no tone, so they append no samples and leave the phase at 0.
        synth.AppendSymbol(symbol, true, samples, lag);
        EXPECT_TRUE(samples.empty());
        EXPECT_EQ(synth.Phase(), 0.0);
    }
    synth.AppendSymbol(2, true, samples, lag);
    // Symbol 2 appends 324 samples and one lag value for each of them.
    EXPECT_EQ(samples.size(), 324u);
    EXPECT_EQ(lag.size(), 324u);
}

} // namespace
} // namespace velmar
