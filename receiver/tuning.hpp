// The receiver's tuned constants in one place, each with the reason for its value.
#pragma once

#include "synthesizer.hpp"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace velmar::receiver {

using Complex = std::complex<double>;

inline constexpr double kRate = kSampleRate;
inline constexpr int kTones = 3;

// --- Preamble detection (preamble_detector.cpp)
// Detection works on blocks of 25 ms: short enough that a tone 2 % off frequency keeps most of its energy.
inline constexpr int kBlock = 400;
inline constexpr int kWindowBlocks = 8; // the preamble must dominate a window of 200 ms ...
// ... for 14 windows, which a tone of 615 Hz alone reaches from about 175 ms in silence (the windows trail it by
// their length): the 250 ms closing tone makes a run too, which the stream decoder skips as part of the
// transmission it closes, ...
inline constexpr int kMinRunWindows = 14;
inline constexpr int kMaxGapWindows = 6; // ... with gaps of at most 6 windows where noise hid it
// Each tone's energy is measured against the noise beside it (two frequencies where no tone lies), so that a
// channel that tilts the noise does not hide the preamble. 615 Hz must stand out of its noise by kPresence and
// by kDominance more than either other tone out of its own.
inline constexpr std::array<std::array<double, 2>, 3> kBesideTones{{{360.0, 400.0}, {540.0, 700.0}, {790.0, 990.0}}};
inline constexpr double kPresence = 3.0;
// A run that has lasted past its onset goes on while 615 Hz stands out by kPresenceHeld: a room whose tail cancels
// much of the steady tone leaves it 6 dB or more weaker than its onset. Earlier it would hold on to noise.
inline constexpr double kPresenceHeld = 2.0;
inline constexpr double kDominance = 1.5;
inline constexpr double kSilence = 1e-12; // window energy below which nothing counts as a tone
inline constexpr double kRunDrop = 0.4;   // a preamble window keeps at least this part of the run's strongest ...
inline constexpr int kOnsetBlocks = 4;    // ... counted from this many blocks after the run's first whole window
// A run's start is taken this far before the end of its first window, where the tone had most of the window.
inline constexpr int kRunStartLead = kBlock * kWindowBlocks * 3 / 4;

// --- The window of samples that one transmission is decoded from (frame_decoder.cpp, stream_decoder.cpp)
// The data start lies this far around the sample where the preamble stopped dominating.
inline constexpr int kSearchBefore = 3600;
inline constexpr int kSearchAfter = 800;
// Samples needed after that point to hold the longest frame at a 4 % fast clock, its closing tone and margin.
inline constexpr int kSamplesAfter = kSearchAfter + 128 * 340 * 104 / 100 + 4400;
// Samples a stream keeps behind its end: more than the longest window a pending transmission needs.
inline constexpr int kHistory = 9 * kSampleRate;
// Preambles on several channels that end this close belong to one transmission; frames of several channels this
// close (in seconds) are one.
inline constexpr double kSameTransmissionSeconds = 0.2;
inline constexpr std::int64_t kSameTransmission = kSampleRate / 5;

// --- Slot sums (slot_sums.cpp)
inline constexpr double kSlotLowPass = 150.0; // Hz: 6 dB per octave more on the rectangular slot's side lobes

// --- Timing (timing.cpp)
inline constexpr int kKnownSymbols = 16;    // bytes 0 and 1 are always 01 02
inline constexpr int kSyncMinMatches = 13;  // known symbols that must be the strongest tone of their slot ...
inline constexpr int kSyncEchoMatches = 10; // ... or this many, when only a good check code makes it a frame
// A room's tail can hide most of the known start from the slot comparisons (6 to 9 of 16 at a reverberation time of
// 0.8 s with the tail 3 dB over the direct sound); with this many, only the decisions with feedback are tried.
inline constexpr int kSyncRoomMatches = 6;
inline constexpr double kSyncMinSnr = 1.5; // mean per-symbol signal-to-noise of the known symbols
// The preamble's steady tone holds its echoes in one fixed phase; above this many times the amplitude that the
// known symbols of 615 Hz show, theirs is taken.
inline constexpr double kEchoPreambleLift = 1.4;
// Noise that the channel tilts is at 615 Hz no stronger than this many times that at 470 or 889 Hz; more in the
// known start's 615 Hz slots is echoes of the data.
inline constexpr double kNoise1Cap = 1.25;
// A stream that ends after a run of 615 Hz without a known start is a cut transmission only where the data's
// tones rose this many times over their level in the run (the start of a known start), not where a closing
// tone's tail (of a transmission whose preamble was missed) fell quiet.
inline constexpr double kDataTonesRise = 4.0;
// A room's tail (or strong echoes) fills the slots of the tones a symbol does not use far above the noise that the
// preamble shows; where the check code fails and a tone's noise measured so in the data is this many times that
// noise, the frame is decided again with it, so that a slot is not trusted as if the tail were not there.
inline constexpr double kDataNoiseRise = 1.5;

// The preamble's onset (FindPreambleOnset): a run's start is taken 2400 samples before the end of its first window,
// so the tone began from about 800 samples before it (later where noise began the run). The stretch searched begins
// early enough to hold the quiet before it.
inline constexpr int kOnsetChunk = 64;
inline constexpr std::int64_t kOnsetSearchBefore = 4800;
inline constexpr std::int64_t kOnsetSearchAfter = 8000;
inline constexpr int kOnsetQuietChunks = 16;    // an onset follows this many quiet chunks (the quiet: twice as many)
inline constexpr int kOnsetCancelledChunks = 6; // early reflections can cancel the direct sound for this many
inline constexpr double kOnsetRise = 10.0;      // 10 dB: less is not an onset that tells a data start
inline constexpr double kOnsetOverQuiet = 8.0;  // a chunk this far over the quiet holds the tone
// The decisions with feedback decide a room's frame from a data start given anywhere from 100 samples before the true
// one to 300 after it (the channel learnt takes up the rest); the onset is found up to about 250 samples late where
// early reflections cancel the direct sound.
inline constexpr std::int64_t kOnsetStartLate = 50;
// A data start found by the known start this close to the onset's is the same: the decisions from it are not made
// again.
inline constexpr std::int64_t kOnsetStartAgrees = 150;

// --- Sequence detection (sequence_detector.cpp)
// Sequence detection runs on a grid of 4 samples; every symbol length is a multiple of it.
inline constexpr int kGrid = 4;
inline constexpr std::array<int, kTones> kGridLength{340 / kGrid, 312 / kGrid, 324 / kGrid};
inline constexpr float kSlackPenalty = 2.0f; // log-likelihood cost of a symbol 4 samples longer or shorter
// A low-rate voice codec now and then loses a symbol's level, its noise with it: a slot may be scored at the level
// its own energy tells instead, down to 20 dB less, at the cost of how seldom that happens (about 1 symbol in 10).
inline constexpr double kLevelLostFloor = 0.01;
// Above half the level (3 dB less), the lost level's likelihood, less what its rarity costs, beats the tone at its
// level only where the tone is strong enough to decide anyway; such slots skip it (most slots of a frame).
inline constexpr double kLevelLostFrom = 0.5;
inline constexpr float kLevelLostLogPrior = -2.3f;

// --- Check-code repair (check_code_repair.cpp)
// Below this estimated Es/N0 no repair is tried: a frame that weak is more likely mended into a wrong one.
inline constexpr double kRepairMinEsN0Db = 3.0;
inline constexpr int kRepairSingles = 16;  // the least certain alternatives tried alone ...
inline constexpr int kRepairPairsFrom = 8; // ... and pairs of separate ones among the first this many

// --- Echo cancellation (echo_canceller.cpp)
// The channel is learnt as one complex baseband around the middle of the three tones at 2000 values per second,
// from 8 ms before the main path to 120 ms after it: echoes up to 80 ms and the strong part of a room's tail.
inline constexpr double kEchoCentre = 680.0; // Hz
inline constexpr int kEchoDecimation = 8;
inline constexpr int kEchoFilterHalf = 96; // the decimating low-pass filter has 2 * 96 + 1 taps
inline constexpr std::size_t kEchoLead = 16;
inline constexpr std::size_t kEchoTaps = kEchoLead + 240 + 1;
inline constexpr std::size_t kEchoHistory = kEchoTaps; // rebuilt values before the window, for the taps' reach
inline constexpr std::size_t kEchoMainWidth = 4;       // taps on each side of the strongest that are the main path
// The echo passes run once more from the decision with the noise of the data (see FrameDecoder) only where the
// preamble and the known start show at least this Es/N0: a room's tail at 20 dB shows 16 dB or more there, white
// noise where frames fail (4 to 8 dB) less, where the passes would only try more sequences against the check code.
inline constexpr double kSecondChainMinEsN0Db = 12.0;
// Passes of learning the channel and deciding again, each from the decisions of the one before; the last one
// repairs pairs as well.
inline constexpr int kEchoPasses = 5;
inline constexpr std::size_t kEchoListSize = 8; // alternatives of the last pass cancelled with, see FrameDecoder
inline constexpr double kEchoReanchor = 8.0;    // samples a detected start may stray from the timeline
inline constexpr double kEchoRidge = 0.03;      // regularisation, part of the rebuilt signal's energy
inline constexpr double kEchoThreshold = 0.15;  // an echo tap at least this part of the main path's amplitude is kept
inline constexpr std::size_t kEchoSpread = 3;   // neighbours kept on each side of such a tap

// --- Decisions with feedback in a room (decision_feedback.cpp)
// The channel's reach: a tail 3 dB over the direct sound at a reverberation time of 0.8 s still holds a fifth of its
// energy after the echo passes' 120 ms; learnt to 250 ms, what is left lies about 10 dB under the direct sound.
inline constexpr std::size_t kRoomTaps = kEchoLead + 500 + 1;
// Sequences of decisions kept: a wrong symbol of another length misplaces every later one, and the right sequence
// is often the second or third best for a few symbols.
inline constexpr std::size_t kRoomSurvivors = 8;
// Received samples the timeline may move by at a symbol, at the sequence detection's slack cost in units of the
// noise the known start leaves: a clock measured on a preamble that a room's tail cancels is off by up to 5e-4, 20
// samples over a frame, which late in a frame swaps pairs of symbols.
inline constexpr double kRoomTimingStep = 2.0;
// What the channel learnt from the preamble and the known start leaves of the known start's received values: rooms of
// 0.1 to 0.8 s with the tail 3 dB over the direct sound at Es/N0 20 dB leave at most about 0.22 of their energy from
// a data start the decisions hold from; other frames' transmissions mostly more than 0.3, where the decisions are
// not made (they cost about a second of CPU time each).
inline constexpr double kRoomKnownStartLeft = 0.3;

// --- Numbers
inline constexpr double kTiny = 1e-200; // far below any sample, far above subnormal numbers
inline constexpr float kImpossible = -std::numeric_limits<float>::infinity();

} // namespace velmar::receiver
