// The WAVE file "_qq.wav" and the sample table "9_fmsig.h" that every output writes.
#pragma once

#include "frame.hpp"
#include "synthesizer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

inline constexpr std::string_view kWaveFileName = "_qq.wav";
inline constexpr std::string_view kSampleTableFileName = "9_fmsig.h";
inline constexpr std::size_t kWaveHeaderSize = 44;
inline constexpr std::size_t kWaveSamples = 78768; // 4.923 s, whatever the run's length
inline constexpr std::size_t kWaveFileSize = kWaveHeaderSize + 2 * kWaveSamples;

// The most samples the 32-bit sizes of our 44-byte header can describe (4 GB, about 37 hours).
inline constexpr std::uint64_t kMaxWaveSamples = (0xFFFFFFFFull - 36) / 2;

// The header of every WAVE file the program writes: 16-bit mono PCM at 16000 samples per second, 44 bytes, with
// `samples` samples of data; "_qq.wav" always has 78768.
std::array<std::uint8_t, kWaveHeaderSize> WaveHeader(std::uint32_t samples = kWaveSamples);

// Appends the samples as the data of such a file holds them: 16-bit little-endian values.
void AppendWaveData(std::vector<std::byte>& bytes, std::span<const std::int16_t> samples);

struct OutputPaths {
    std::filesystem::path wave;
    std::filesystem::path table;
};

// The samples "_qq.wav" carries for a run: the run, then silence, kWaveSamples in all.
std::vector<std::int16_t> WaveSamples(std::span<const std::int16_t> run);

// The bytes of "_qq.wav" for a run: the constant header, then WaveSamples as 16-bit little-endian values.
std::vector<std::byte> WaveFileBytes(std::span<const std::int16_t> run);

// The text of "9_fmsig.h" for a run: entries 15936..24127 of the run followed by silence, each divided by 256
// towards zero, 16 to a CR LF row.
std::string SampleTableText(std::span<const std::int16_t> run);

// Both files of an output, written in their order. "_qq.wav" is created (under a temporary name, see OutputFile)
// when this is constructed, so a folder that takes no file is found before anything is synthesized; Write then
// puts the run into "_qq.wav" and, once that is complete, into "9_fmsig.h". Throws FileError on the first
// failure; a file that failed keeps its earlier content.
class SignalFiles {
public:
    explicit SignalFiles(const std::filesystem::path& dir);
    ~SignalFiles();
    SignalFiles(const SignalFiles&) = delete;
    SignalFiles& operator=(const SignalFiles&) = delete;

    OutputPaths Write(std::span<const std::int16_t> run);

private:
    std::filesystem::path dir_;
    std::unique_ptr<class OutputFile> wave_;
};

// One output from frame to files: creates "_qq.wav", synthesizes the run and writes both files (SignalFiles).
// When "_qq.wav" cannot be created nothing is synthesized. The run returned is what the files hold and what is
// to be played.
struct WrittenSignal {
    Signal signal;
    OutputPaths paths;
};
WrittenSignal WriteSignalFiles(const std::filesystem::path& dir, Synthesizer& synthesizer, const Frame& frame,
                               bool filterOn);

// Writes "9_fmsig.h" for a run into dir; on an error the earlier table stays as it was and the error is thrown.
std::filesystem::path WriteSampleTable(const std::filesystem::path& dir, std::span<const std::int16_t> run);

} // namespace velmar
