// The WAVE file "_qq.wav" and the sample table "9_fmsig.h" that every output writes.
#pragma once

#include "frame.hpp"
#include "synthesizer.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace velmar {

inline constexpr std::string_view kWaveFileName = "_qq.wav";
inline constexpr std::string_view kSampleTableFileName = "9_fmsig.h";
inline constexpr std::size_t kWaveHeaderSize = 44;
inline constexpr std::size_t kWaveSamples = 78768; // 4.923 s, whatever the run's length
inline constexpr std::size_t kWaveFileSize = kWaveHeaderSize + 2 * kWaveSamples;

// The constant header: 16-bit mono PCM at 16000 samples per second with 78768 samples of data.
std::array<std::uint8_t, kWaveHeaderSize> WaveHeader();

struct OutputPaths {
    std::filesystem::path wave;
    std::filesystem::path table;
};

// Creates "_qq.wav" in dir (as an OutputFile: under a temporary name until complete), writes its header, runs
// the synthesizer on the frame, writes the first 78768 samples of SignalBuf and puts it in place, then writes
// "9_fmsig.h" the same way. When "_qq.wav" cannot be created nothing is synthesized. Throws FileError on the
// first failure; "_qq.wav" is complete before the table is started, and a file that failed keeps its earlier
// content.
OutputPaths WriteWaveFile(const std::filesystem::path& dir, Synthesizer& synthesizer, const Frame& frame,
                          bool filterOn);

// The text of "9_fmsig.h": entries 15936..24127 of SignalBuf divided by 256 towards zero, 16 to a CR LF row.
std::string SampleTableText(std::span<const std::int16_t> SignalBuf);

// Writes "9_fmsig.h" into dir; on an error the earlier table stays as it was and the error is thrown.
std::filesystem::path WriteSampleTable(const std::filesystem::path& dir, std::span<const std::int16_t> SignalBuf);

} // namespace velmar
