// The receiver of the programming signal: finds each transmission in a stream of samples and recovers its frame.
#pragma once

#include "frame.hpp"
#include "synthesizer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velmar {

namespace receiver {
class StreamDecoder;
}

// One transmission found in a stream.
struct DecodedFrame {
    double time = 0.0;     // seconds from the start of the stream to the start of the transmission (its preamble)
    double dataTime = 0.0; // seconds to the first data symbol
    Frame bytes{};
    bool checkGood = false;
    double esN0Db = 0.0;          // estimated energy per symbol over noise density, (A^2/2) * 325 / (2 s2), in dB
    double rateFactor = 1.0;      // received tone frequencies over the nominal ones (a sound card's clock error)
    int repairedSymbols = 0;      // symbols that the repair changed so that the check code fits
    int candidatesTried = 0;      // other symbol sequences tried, in every pass, after the first failed the check
    bool echoesCancelled = false; // decided again after taking away the echoes learnt from a first decision
    // Symbols received: fewer than kSymbolCount when the stream ends inside the transmission (0: it ends before
    // the known start of the frame could be found). Then the check code is missing and only the bytes whose
    // eight symbols all arrived are in `bytes` (the others are 0).
    int symbolsReceived = kSymbolCount;
    std::array<std::uint8_t, kSymbolCount> symbols{};
};

// A streaming demodulator for 16000 samples per second, mono, at any level. It needs to know neither the
// sender's phase nor its filter setting. Memory stays bounded however long the stream is.
class Demodulator {
public:
    Demodulator();
    ~Demodulator();
    Demodulator(const Demodulator&) = delete;
    Demodulator& operator=(const Demodulator&) = delete;

    // Adds samples; frames whose transmission is complete are decoded on the way. Non-finite samples count as 0.
    void Push(std::span<const float> samples);
    // Ends the stream: a transmission cut short at the end is decoded as far as it goes.
    void Finish();
    // The frames found so far, in the order of their times; each is returned once.
    std::vector<DecodedFrame> TakeFrames();

private:
    std::unique_ptr<receiver::StreamDecoder> stream_;
};

// The channels of one recording decoded together, each like a Demodulator. A transmission is decoded first on
// the channel where its preamble stands out most over the noise, and on the others only when that one gives no
// good check code; the frames are merged as MergeChannels does. A stereo recording of one receiver so costs
// about one channel's decoding plus the other's scan for preambles.
class MultiChannelDemodulator {
public:
    explicit MultiChannelDemodulator(int channels);
    ~MultiChannelDemodulator();
    MultiChannelDemodulator(const MultiChannelDemodulator&) = delete;
    MultiChannelDemodulator& operator=(const MultiChannelDemodulator&) = delete;

    // One piece of each channel, all of one length (the first's; a channel missing or shorter counts as silence).
    void Push(std::span<const std::vector<float>> channels);
    void Finish();
    // The frames found so far, merged over the channels, in the order of their times; each is returned once.
    std::vector<DecodedFrame> TakeFrames();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// One list of frames from the frames that each channel of a recording gave: a transmission heard on several
// channels (within 0.2 s) is reported once, as the channel that decoded it best (a good check code first, then
// the most symbols, then the highest Es/N0). In the order of their times.
std::vector<DecodedFrame> MergeChannels(const std::vector<std::vector<DecodedFrame>>& channels);

// All frames in a buffer of samples at 16000 samples per second.
std::vector<DecodedFrame> DecodeSamples(std::span<const float> samples);
std::vector<DecodedFrame> DecodeSamples(std::span<const std::int16_t> samples);

} // namespace velmar
