// Samples from a fuzzer's bytes, and feeding them to the decoder in pieces: shared by the decoder's fuzz targets.
#pragma once

#include "demodulator.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace velmar::fuzz {

// Pushes the samples in pieces of `piece` (at least 1), as a stream arrives.
inline void Feed(Demodulator& demodulator, const std::vector<float>& samples, std::size_t piece) {
    piece = std::max<std::size_t>(piece, 1);
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        demodulator.Push(std::span(samples).subspan(at, std::min(piece, samples.size() - at)));
    }
}

// The bytes as 16-bit samples in the machine's order, at most maxSamples of them, full scale 1.
inline std::vector<float> Int16Samples(const std::uint8_t* data, std::size_t size, std::size_t maxSamples) {
    std::vector<float> samples(std::min(size / 2, maxSamples));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t value = 0;
        std::memcpy(&value, data + 2 * i, 2);
        samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

} // namespace velmar::fuzz
