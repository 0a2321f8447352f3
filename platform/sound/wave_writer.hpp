// The one writer of growing WAVE files: what is played into a file and what a capture records.
#pragma once

#include "descriptor.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace velmar {

// Writes samples into a WAVE file of our format (WaveHeader) as they come. The header is brought up to date after
// every append, so the file is a complete WAVE of everything written so far even when the program is killed.
class WaveWriter {
public:
    // Creates or truncates the file. Throws FileError (Create) naming the path and the reason; a named pipe,
    // device or socket at the path is refused and left as it is.
    explicit WaveWriter(std::filesystem::path path);

    // Appends as many of the samples as the file still holds (kMaxWaveSamples in all) and returns how many.
    // Throws FileError (Write) when the file cannot be written (a full disk); the file then ends with the last
    // whole sample written and its header counts it.
    std::size_t Append(std::span<const std::int16_t> samples);
    // Closes the file; throws FileError (Close). Closing twice does nothing.
    void Close();

    std::uint64_t samples() const { return samples_; }
    const std::filesystem::path& path() const { return path_; }

private:
    void WriteHeader();
    // Writes all of it at the offset; returns 0 or the reason it could not, with what did get written in `done`.
    int WriteAt(const void* data, std::size_t size, std::uint64_t offset, std::size_t& done);

    std::filesystem::path path_;
    Descriptor fd_;
    std::uint64_t samples_ = 0;
};

} // namespace velmar
