// Reads a recording (WAVE, FLAC, OGG and whatever else libsndfile knows) as mono samples at 16000 per second.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmar {

// Streams a sound file in pieces: the stronger channel of a multi-channel file, resampled to 16000 samples per
// second, as floating point at the file's own level (full scale is 1). Throws FileError (operation Read) with
// the path and the reason: the system's for a file that cannot be opened, libsndfile's for one it cannot decode.
class AudioFileReader {
public:
    explicit AudioFileReader(const std::filesystem::path& path);
    // A file image in memory; errors name `name`.
    AudioFileReader(std::span<const std::uint8_t> bytes, const std::filesystem::path& name);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int SampleRate() const;
    int Channels() const;
    // The channel read (0-based).
    int Channel() const;
    // Replaces `samples` with the next piece at 16000 samples per second; false once the file is exhausted.
    bool Read(std::vector<float>& samples);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmar
