// Reads a recording (WAVE, FLAC, OGG and whatever else libsndfile knows) as mono samples at 16000 per second.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmar {

// Streams a sound file in pieces: every channel, each resampled to 16000 samples per second, as floating point at
// the file's own level (full scale is 1). One pass from start to end, so pipes read as well as files. Throws
// FileError (operation Read) with the path and the reason: the system's for a file that cannot be opened,
// libsndfile's for one it cannot decode.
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
    // Replaces `channels` with the next piece of each channel at 16000 samples per second (all of one length);
    // false once the file is exhausted.
    bool Read(std::vector<std::vector<float>>& channels);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmar
