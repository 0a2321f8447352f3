// libFuzzer target over the decoder's inputs: sound files through the reader and raw samples; the first byte
// chooses which. Whole transmissions disturbed by the fuzzer's bytes have their own target (transmission_fuzz):
// each costs a full decoding, which would hold this one to a few inputs a second.
#include "audio_file_reader.hpp"
#include "demodulator.hpp"
#include "file_error.hpp"
#include "fuzz_samples.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace velmar;
using fuzz::Feed;

// Bounds the time of one input: the samples decoded over all channels (a few bytes of a compressed or odd file
// can stand for minutes of sound), and the channels decoded. Eight seconds hold a whole transmission.
constexpr std::size_t kMaxSamples = 8 * 16000;
constexpr int kMaxChannels = 4;

void DecodeFile(const std::uint8_t* data, std::size_t size) {
    try {
        AudioFileReader reader(std::span(data, size), "fuzz input");
        const int count = std::min(reader.Channels(), kMaxChannels);
        MultiChannelDemodulator demodulator(count);
        std::vector<std::vector<float>> channels;
        std::size_t total = 0;
        while (total < kMaxSamples && reader.Read(channels)) {
            total += channels[0].size() * static_cast<std::size_t>(count);
            demodulator.Push(channels);
        }
        demodulator.Finish();
        demodulator.TakeFrames();
    } catch (const FileError&) {
        // Refused files are the expected outcome for most inputs.
    }
}

void DecodeRaw(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return;
    }
    Demodulator demodulator;
    Feed(demodulator, fuzz::Int16Samples(data + 1, size - 1, kMaxSamples), std::size_t{data[0]} * 64 + 1);
    demodulator.Finish();
    demodulator.TakeFrames();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        DecodeFile(data + 1, size - 1);
    } else {
        DecodeRaw(data + 1, size - 1);
    }
    return 0;
}
