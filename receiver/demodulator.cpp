// The streaming demodulator of one channel and the decoding of a whole buffer.
#include "demodulator.hpp"

#include "stream_decoder.hpp"

namespace velmar {

// The header only declares StreamDecoder, so it is held through a pointer; Push, Finish and
// TakeFrames pass straight to it.
Demodulator::Demodulator() : stream_(std::make_unique<receiver::StreamDecoder>()) {}
Demodulator::~Demodulator() = default;
void Demodulator::Push(std::span<const float> samples) {
    stream_->Push(samples);
}
void Demodulator::Finish() {
    stream_->Finish();
}
std::vector<DecodedFrame> Demodulator::TakeFrames() {
    return stream_->TakeFrames();
}

std::vector<DecodedFrame> DecodeSamples(std::span<const float> samples) {
    Demodulator demodulator;
    demodulator.Push(samples);
    // Finish comes before TakeFrames so that a transmission cut short by the buffer's end is still
    // decoded as far as it goes.
    demodulator.Finish();
    return demodulator.TakeFrames();
}

std::vector<DecodedFrame> DecodeSamples(std::span<const std::int16_t> samples) {
    Demodulator demodulator;
    std::vector<float> chunk;
    // Converting in pieces keeps the float copy at most 16384 samples, whatever the buffer's
    // length.
    constexpr std::size_t kChunk = 16384;
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
        // The last piece is shorter: 40000 samples give 16384, 16384 and 7232.
        const auto part = samples.subspan(at, std::min(kChunk, samples.size() - at));
        chunk.assign(part.begin(), part.end());
        for (float& value : chunk) {
            // Maps the int16 range -32768..32767 onto -1.0..just under 1.0.
            value /= 32768.0f;
        }
        demodulator.Push(chunk);
    }
    demodulator.Finish();
    return demodulator.TakeFrames();
}

} // namespace velmar
