// libFuzzer target over whole transmissions disturbed by the fuzzer's bytes: a real frame, the rest of the input
// added at a chosen place and level, fed to the decoder in pieces of a chosen size.
#include "demodulator.hpp"
#include "frame_check.hpp"
#include "fuzz_samples.hpp"
#include "synthesizer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace velmar;
using fuzz::Feed;

// The disturbance is at most as long as the transmission with its margins.
constexpr std::size_t kMaxSamples = 5 * 16000;

// A transmission of twelve fuzzer bytes between the frame's known start and its check code, as every sender
// makes them, with the rest of the input added at a chosen place and level. (Bytes 0, 1, 14 and 15 of the input
// are not used.) A frame that the sender already got wrong would only make every input take the decoder's
// slowest path, that of a frame whose check code fails; the disturbance still leads there often enough.
void DecodeDisturbed(const std::uint8_t* data, std::size_t size) {
    if (size < 20) {
        return;
    }
    Frame frame{};
    std::copy_n(data, frame.size(), frame.begin());
    frame[0] = 1;
    frame[1] = 2;
    const std::uint16_t code = Crc16CcittFalse(std::span(frame).first(14));
    frame[14] = static_cast<std::uint8_t>(code >> 8);
    frame[15] = static_cast<std::uint8_t>(code & 0xFFu);
    const std::size_t offset = (std::size_t{data[16]} << 8 | data[17]) * 4;
    const float gain = static_cast<float>(data[18]) / 16.0f;
    const std::size_t piece = std::size_t{data[19]} * 97 + 1;
    Synthesizer synth;
    std::vector<float> samples(2000, 0.0f);
    for (const std::int16_t s : synth.Synthesize(frame, true).samples) {
        samples.push_back(static_cast<float>(s) / 32768.0f);
    }
    samples.resize(samples.size() + 2000, 0.0f);
    const std::vector<float> disturbance = fuzz::Int16Samples(data + 20, size - 20, kMaxSamples);
    for (std::size_t i = 0; i < disturbance.size() && offset + i < samples.size(); ++i) {
        samples[offset + i] += gain * disturbance[i];
    }
    Demodulator demodulator;
    Feed(demodulator, samples, piece);
    demodulator.Finish();
    demodulator.TakeFrames();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodeDisturbed(data, size);
    return 0;
}
