// Reading back a WAVE file of the kind "_qq.wav" is: 16-bit mono PCM at 16000 samples per second, 44-byte header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmar {

// A file that is not a WAVE file of our format; the message names the full path and what is wrong.
class WaveFormatError : public std::runtime_error {
public:
    WaveFormatError(const std::filesystem::path& path, const std::string& reason);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The samples of a file's bytes: the header must be the 44-byte header of our format (RIFF, WAVE, a 16-byte
// "fmt " chunk of PCM, 1 channel, 16000 Hz, 16 bits, then "data"), and the data must fit into the file. The
// reason of a refusal, or an empty string for a file of our format.
std::string CheckWaveHeader(std::span<const std::uint8_t> bytes);
std::vector<std::int16_t> WaveSamples(std::span<const std::uint8_t> bytes); // throws std::invalid_argument

// Reads a file; throws FileError when it cannot be read and WaveFormatError when it is not of our format.
std::vector<std::int16_t> ReadWaveFile(const std::filesystem::path& path);

} // namespace velmar
