// The synthesizer: symbols, run lengths, first samples, phase running on from run to run, filter settings.
#include "synthesizer.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace velmar {
namespace {

Frame StartFrame() {
    TransmitArray transmitArray = InitialTransmitArray();
    AssembleFrame(transmitArray, PanelValues::StartValues());
    return FrameOf(transmitArray);
}

Frame ZeroFrame() {
    return Frame{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x58, 0xCD};
}

std::vector<std::int16_t> CurrentRun(const Synthesizer& synth) {
    const auto buf = synth.SignalBuf().first(static_cast<std::size_t>(synth.SignalCount()));
    return {buf.begin(), buf.end()};
}

TEST(Synthesizer, ToneTableHoldsTheRoundedPeriods) {
    const double periods[] = {10, 12, 18};
    for (std::size_t s = 0; s < kToneSymbols.size(); ++s) {
        const ToneSymbol& tone = kToneSymbols[s];
        EXPECT_DOUBLE_EQ(tone.increment, 2.0 * 3.14159265358979323846 * tone.frequency / kSampleRate);
        EXPECT_EQ(tone.samples, static_cast<int>(std::lround(periods[s] * kSampleRate / tone.frequency)));
    }
}

TEST(Synthesizer, EncodesBitsSoThatNoSymbolFollowsItself) {
    const auto symbols = FrameSymbols(StartFrame());
    const std::vector<std::uint8_t> first16(symbols.begin(), symbols.begin() + 16);
    EXPECT_EQ(first16, (std::vector<std::uint8_t>{0, 2, 0, 2, 0, 2, 0, 1, 0, 2, 0, 2, 0, 2, 1, 0}));
    EXPECT_EQ(std::adjacent_find(symbols.begin(), symbols.end()), symbols.end());

    // 0xFF after a symbol 1, and after a symbol 0.
    Frame frame{};
    frame[0] = 0x01;
    frame[1] = 0xFF;
    auto ones = FrameSymbols(frame);
    EXPECT_EQ(std::vector<std::uint8_t>(ones.begin() + 8, ones.begin() + 16),
              (std::vector<std::uint8_t>{2, 1, 2, 1, 2, 1, 2, 1}));
    frame[0] = 0x00;
    ones = FrameSymbols(frame);
    EXPECT_EQ(std::vector<std::uint8_t>(ones.begin() + 8, ones.begin() + 16),
              (std::vector<std::uint8_t>{1, 2, 1, 2, 1, 2, 1, 2}));
}

TEST(Synthesizer, SymbolsReadBackAsTheBitsOfAnyFrame) {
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
    broken[0] = 2;
    EXPECT_FALSE(FrameFromSymbols(broken));
    broken = {symbols.begin(), symbols.end()};
    broken[5] = broken[4];
    EXPECT_FALSE(FrameFromSymbols(broken));
    broken[5] = 3;
    EXPECT_FALSE(FrameFromSymbols(broken));
    EXPECT_FALSE(FrameFromSymbols(std::span(symbols).first(127)));
}

TEST(Synthesizer, RunLengthFollowsTheSymbols) {
    Synthesizer synth;
    synth.SynthesizeSignal(ZeroFrame(), true);
    const auto symbols = synth.Symbols();
    EXPECT_EQ(std::count(symbols.begin(), symbols.end(), 0), 61);
    EXPECT_EQ(std::count(symbols.begin(), symbols.end(), 1), 7);
    EXPECT_EQ(std::count(symbols.begin(), symbols.end(), 2), 60);
    EXPECT_EQ(synth.SignalCount(), 62364);
    EXPECT_EQ(RunLength(symbols), 62364);
    EXPECT_EQ(synth.FilterLag().size(), 62364u - kTailSamples);

    // Every frame lies within the bounds of alternating symbols.
    std::mt19937 random(7);
    for (int trial = 0; trial < 50; ++trial) {
        Frame frame{};
        for (auto& b : frame) {
            b = static_cast<std::uint8_t>(random());
        }
        synth.SynthesizeSignal(frame, trial % 2 == 0);
        EXPECT_GE(synth.SignalCount(), 60704);
        EXPECT_LE(synth.SignalCount(), 62496);
        EXPECT_EQ(synth.SignalCount(), RunLength(FrameSymbols(frame)));
    }
}

TEST(Synthesizer, FirstSamplesOfTheFirstRun) {
    struct Case {
        bool filterOn;
        std::vector<std::int16_t> first;
    };
    const Case cases[] = {{true, {1448, 4045, 7512, 11563, 15886}}, {false, {7175, 13934, 19884, 24679, 28042}}};
    for (const Case& c : cases) {
        Synthesizer synth;
        synth.SynthesizeSignal(StartFrame(), c.filterOn);
        const auto buf = synth.SignalBuf();
        EXPECT_EQ(std::vector<std::int16_t>(buf.begin(), buf.begin() + 5), c.first);
        // The closing tone restarts its phase in every run.
        const auto tail = static_cast<std::size_t>(synth.SignalCount() - kTailSamples);
        EXPECT_EQ(buf[tail], 7175);
        const auto extreme = std::minmax_element(buf.begin(), buf.end());
        EXPECT_GE(*extreme.first, -30000);
        EXPECT_LE(*extreme.second, 30000);
        const auto lag = synth.FilterLag();
        EXPECT_EQ(lag.size(), static_cast<std::size_t>(synth.SignalCount() - kTailSamples));
        EXPECT_EQ(std::all_of(lag.begin(), lag.end(), [](double y) { return y == 0.0; }), !c.filterOn);
    }
}

TEST(Synthesizer, PhaseRunsOnFromRunToRun) {
    Synthesizer synth;
    synth.SynthesizeSignal(StartFrame(), true);
    const auto first = CurrentRun(synth);
    const std::vector<std::uint8_t> firstSymbols(synth.Symbols().begin(), synth.Symbols().end());
    const double phaseAfterFirst = synth.SymbolPhase();
    synth.SynthesizeSignal(StartFrame(), true);
    const auto second = CurrentRun(synth);
    EXPECT_EQ(first.size(), second.size());
    EXPECT_EQ(std::vector<std::uint8_t>(synth.Symbols().begin(), synth.Symbols().end()), firstSymbols);
    EXPECT_NE(std::vector<std::int16_t>(first.begin(), first.begin() + 16000),
              std::vector<std::int16_t>(second.begin(), second.begin() + 16000));
    // The closing tone does not depend on the phase.
    EXPECT_TRUE(std::equal(first.end() - kTailSamples, first.end(), second.end() - kTailSamples));
    EXPECT_GT(synth.SymbolPhase(), phaseAfterFirst);

    // A fresh synthesizer brought to the same phase makes the same samples.
    Synthesizer other;
    other.SynthesizeSignal(StartFrame(), true);
    other.SynthesizeSignal(StartFrame(), true);
    EXPECT_EQ(CurrentRun(other), second);
}

TEST(Synthesizer, AlphaOneIsTheUnfilteredSignalAndAlphaZeroFreezesThePhase) {
    Synthesizer unfiltered;
    unfiltered.SynthesizeSignal(StartFrame(), false);

    Synthesizer one;
    one.SetFilterAlpha(1.0);
    one.SynthesizeSignal(StartFrame(), true);
    EXPECT_EQ(CurrentRun(one), CurrentRun(unfiltered));
    EXPECT_TRUE(std::all_of(one.FilterLag().begin(), one.FilterLag().end(), [](double y) { return y == 0.0; }));
    EXPECT_EQ(one.FilterMemory(), one.SymbolPhase());
    EXPECT_EQ(unfiltered.FilterMemory(), 0.0);

    Synthesizer zero;
    zero.SetFilterAlpha(0.0);
    zero.SynthesizeSignal(StartFrame(), true);
    const auto run = CurrentRun(zero);
    const auto data = run.size() - kTailSamples;
    EXPECT_TRUE(std::all_of(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(data),
                            [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(run[data], 7175);
}

TEST(Synthesizer, OnlyTheCurrentRunIsLeftInTheBuffer) {
    Frame shortFrame{};
    shortFrame.fill(0x55); // alternating bits: symbols 0 and 1 only, shorter than a frame of zeros
    Synthesizer synth;
    synth.SynthesizeSignal(ZeroFrame(), true);
    const std::int32_t longCount = synth.SignalCount();
    synth.SynthesizeSignal(shortFrame, true);
    ASSERT_LT(synth.SignalCount(), longCount);
    const auto buf = synth.SignalBuf();
    EXPECT_TRUE(std::all_of(buf.begin() + synth.SignalCount(), buf.end(), [](std::int16_t s) { return s == 0; }));
}

TEST(Synthesizer, UnknownSymbolAppendsNothing) {
    Synthesizer synth;
    for (const std::uint8_t symbol : {3, 7, 255}) {
        synth.SynthesizeSymbol(symbol);
        EXPECT_EQ(synth.SignalCount(), 0);
    }
    synth.SynthesizeSymbol(2);
    EXPECT_EQ(synth.SignalCount(), 324);
}

} // namespace
} // namespace velmar
