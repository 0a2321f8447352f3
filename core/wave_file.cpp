// The WAVE file and the sample table.
#include "wave_file.hpp"

#include "number_text.hpp"
#include "output_file.hpp"

#include <bit>
#include <vector>

namespace velmar {

namespace {

constexpr std::size_t kTableFirstSample = 15936;
constexpr std::size_t kTableRows = 512;
constexpr std::size_t kTableColumns = 16;

void PutLE(std::array<std::uint8_t, kWaveHeaderSize>& header, std::size_t offset, std::uint32_t value,
           std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        header[offset + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu);
    }
}

void PutTag(std::array<std::uint8_t, kWaveHeaderSize>& header, std::size_t offset, std::string_view tag) {
    for (std::size_t i = 0; i < 4; ++i) {
        header[offset + i] = static_cast<std::uint8_t>(tag[i]);
    }
}

} // namespace

std::array<std::uint8_t, kWaveHeaderSize> WaveHeader() {
    std::array<std::uint8_t, kWaveHeaderSize> header{};
    PutTag(header, 0, "RIFF");
    PutLE(header, 4, static_cast<std::uint32_t>(kWaveFileSize - 8), 4);
    PutTag(header, 8, "WAVE");
    PutTag(header, 12, "fmt ");
    PutLE(header, 16, 16, 4);
    PutLE(header, 20, 1, 2); // PCM
    PutLE(header, 22, 1, 2); // mono
    PutLE(header, 24, kSampleRate, 4);
    PutLE(header, 28, kSampleRate * 2, 4);
    PutLE(header, 32, 2, 2);
    PutLE(header, 34, 16, 2);
    PutTag(header, 36, "data");
    PutLE(header, 40, static_cast<std::uint32_t>(2 * kWaveSamples), 4);
    return header;
}

OutputPaths WriteWaveFile(const std::filesystem::path& dir, Synthesizer& synthesizer, const Frame& frame,
                          bool filterOn) {
    OutputPaths paths{dir / kWaveFileName, dir / kSampleTableFileName};
    OutputFile wave(paths.wave);
    const auto header = WaveHeader();
    wave.Write(std::as_bytes(std::span(header)));

    synthesizer.SynthesizeSignal(frame, filterOn);

    const auto samples = synthesizer.SignalBuf().first(kWaveSamples);
    if constexpr (std::endian::native == std::endian::little) {
        wave.Write(std::as_bytes(samples));
    } else {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(2 * samples.size());
        for (const std::int16_t sample : samples) {
            const auto value = static_cast<std::uint16_t>(sample);
            bytes.push_back(static_cast<std::uint8_t>(value & 0xFFu));
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        wave.Write(std::as_bytes(std::span(bytes)));
    }
    wave.Close();

    WriteSampleTable(dir, synthesizer.SignalBuf());
    return paths;
}

std::string SampleTableText(std::span<const std::int16_t> SignalBuf) {
    std::string text;
    text.reserve(42020);
    text += "const signed char FM[8*64*16] = {\r\n";
    for (std::size_t row = 0; row < kTableRows; ++row) {
        for (std::size_t column = 0; column < kTableColumns; ++column) {
            const std::size_t index = kTableFirstSample + row * kTableColumns + column;
            // Integer division truncates towards zero: -255..255 give 0.
            text += IntToText(SignalBuf[index] / 256, 4);
            if (row + 1 < kTableRows || column + 1 < kTableColumns) {
                text += ',';
            }
        }
        text += "\r\n";
    }
    text += "};";
    return text;
}

std::filesystem::path WriteSampleTable(const std::filesystem::path& dir, std::span<const std::int16_t> SignalBuf) {
    const std::filesystem::path path = dir / kSampleTableFileName;
    const std::string text = SampleTableText(SignalBuf);
    OutputFile table(path);
    table.Write(text);
    table.Close();
    return path;
}

} // namespace velmar
