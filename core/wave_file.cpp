// The WAVE file and the sample table.
#include "wave_file.hpp"

#include "number_text.hpp"
#include "output_file.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

namespace velmar {

namespace {

// The table covers entries 15936 to 24127, that is 512 rows of 16, which starts 64 samples before
// the end of the 16000-sample preamble.
constexpr std::size_t kTableFirstSample = 15936;
constexpr std::size_t kTableRows = 512;
constexpr std::size_t kTableColumns = 16;

// This writes the low `size` bytes of value, least significant byte first.
void PutLE(std::array<std::uint8_t, kWaveHeaderSize>& header, std::size_t offset, std::uint32_t value,
           std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        header[offset + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu);
    }
}

// Exactly four characters are copied, so every tag passed in must be four long.
void PutTag(std::array<std::uint8_t, kWaveHeaderSize>& header, std::size_t offset, std::string_view tag) {
    for (std::size_t i = 0; i < 4; ++i) {
        header[offset + i] = static_cast<std::uint8_t>(tag[i]);
    }
}

} // namespace

std::array<std::uint8_t, kWaveHeaderSize> WaveHeader(std::uint32_t samples) {
    std::array<std::uint8_t, kWaveHeaderSize> header{};
    PutTag(header, 0, "RIFF");
    // The RIFF size counts everything after its own eight bytes. For 78768 samples, that is 36 +
    // 157536 = 157572.
    PutLE(header, 4, 36 + 2 * samples, 4);
    PutTag(header, 8, "WAVE");
    PutTag(header, 12, "fmt ");
    PutLE(header, 16, 16, 4);
    PutLE(header, 20, 1, 2); // PCM
    PutLE(header, 22, 1, 2); // mono
    PutLE(header, 24, kSampleRate, 4);
    // The byte rate is 32000 and the block is 2 bytes, because each frame is one 16-bit sample.
    PutLE(header, 28, kSampleRate * 2, 4);
    PutLE(header, 32, 2, 2);
    PutLE(header, 34, 16, 2);
    PutTag(header, 36, "data");
    PutLE(header, 40, 2 * samples, 4);
    return header;
}

// The array grows once and is then filled in place. Casting to uint16 keeps the two's complement
// bits, so -2 is written as FE FF.
void AppendWaveData(std::vector<std::byte>& bytes, std::span<const std::int16_t> samples) {
    const std::size_t start = bytes.size();
    bytes.resize(start + 2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(samples[i]);
        bytes[start + 2 * i] = static_cast<std::byte>(value & 0xFFu);
        bytes[start + 2 * i + 1] = static_cast<std::byte>(value >> 8);
    }
}

// A run longer than kWaveSamples is cut off, and a shorter one is padded with zeros, so the file
// size is fixed.
std::vector<std::int16_t> WaveSamples(std::span<const std::int16_t> run) {
    std::vector<std::int16_t> samples(kWaveSamples, 0);
    std::copy_n(run.begin(), std::min(run.size(), kWaveSamples), samples.begin());
    return samples;
}

std::vector<std::byte> WaveFileBytes(std::span<const std::int16_t> run) {
    const auto header = WaveHeader(kWaveSamples);
    std::vector<std::byte> bytes;
    bytes.reserve(kWaveFileSize);
    // The header is 44 bytes, and the samples fill the rest of the kWaveFileSize reserved.
    std::transform(header.begin(), header.end(), std::back_inserter(bytes),
                   [](std::uint8_t b) { return std::byte{b}; });
    AppendWaveData(bytes, WaveSamples(run));
    return bytes;
}

std::string SampleTableText(std::span<const std::int16_t> run) {
    std::string text;
    // When every entry takes four characters, this is the exact length: 35 for the first line, 512
    // rows of 82 characters less the final comma, and 2 for "};".
    text.reserve(42020);
    text += "const signed char FM[8*64*16] = {\r\n";
    for (std::size_t row = 0; row < kTableRows; ++row) {
        for (std::size_t column = 0; column < kTableColumns; ++column) {
            const std::size_t index = kTableFirstSample + row * kTableColumns + column;
            // An index past the end of a short run counts as silence.
            const std::int16_t sample = index < run.size() ? run[index] : std::int16_t{0};
            // Integer division truncates towards zero: -255..255 give 0.
            text += PaddedDecimal(sample / 256, 4);
            // Every entry is followed by a comma except the very last one.
            if (row + 1 < kTableRows || column + 1 < kTableColumns) {
                text += ',';
            }
        }
        text += "\r\n";
    }
    text += "};";
    return text;
}

SignalFiles::SignalFiles(const std::filesystem::path& dir)
    : dir_(dir), wave_(std::make_unique<OutputFile>(dir / kWaveFileName)) {}

SignalFiles::~SignalFiles() = default;

// "_qq.wav" is renamed into place before the table is touched, so a failure there leaves
// "9_fmsig.h" unchanged.
OutputPaths SignalFiles::Write(std::span<const std::int16_t> run) {
    wave_->Write(std::span<const std::byte>(WaveFileBytes(run)));
    wave_->Close();
    return {wave_->path(), WriteSampleTable(dir_, run)};
}

WrittenSignal WriteSignalFiles(const std::filesystem::path& dir, Synthesizer& synthesizer, const Frame& frame,
                               bool filterOn) {
    // The files are constructed first, so a folder where "_qq.wav" cannot be created throws before
    // Synthesize moves the synthesizer's phase and filter state.
    SignalFiles files(dir);
    WrittenSignal written{synthesizer.Synthesize(frame, filterOn), {}};
    written.paths = files.Write(written.signal.samples);
    return written;
}

std::filesystem::path WriteSampleTable(const std::filesystem::path& dir, std::span<const std::int16_t> run) {
    const std::filesystem::path path = dir / kSampleTableFileName;
    // The text is built before the file is opened. If Write or Close throws, the OutputFile's
    // destructor discards the temporary file.
    const std::string text = SampleTableText(run);
    OutputFile table(path);
    table.Write(text);
    table.Close();
    return path;
}

} // namespace velmar
