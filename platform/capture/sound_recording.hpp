// The recording of what a capture heard: a WAVE file of 16-bit mono samples at 16000 per second, written as it comes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

typedef struct sf_private_tag SNDFILE;

namespace velmar {

// Writes samples into a WAVE file through libsndfile. The header is brought up to date after every write, so the
// file is a complete WAVE of everything written so far even when the program is killed before Close.
class SoundRecording {
public:
    // Creates or truncates the file. Throws FileError (Create) naming the path and the reason; a named pipe,
    // device or socket at the path is refused and left as it is.
    explicit SoundRecording(std::filesystem::path path);
    ~SoundRecording();
    SoundRecording(const SoundRecording&) = delete;
    SoundRecording& operator=(const SoundRecording&) = delete;

    // Appends the samples. Returns false, writing only what fits, when the file has reached the most a WAVE
    // file holds (4 GB, about 37 hours). Throws FileError (Write) when the file cannot be written (a full disk).
    bool Write(std::span<const std::int16_t> samples);
    // Finishes the file; throws FileError (Close). Closing twice does nothing.
    void Close();

    std::uint64_t samples() const { return samples_; }
    const std::filesystem::path& path() const { return path_; }

    // The most samples a WAVE file's 32-bit sizes can describe with our 44-byte header.
    static constexpr std::uint64_t kMaxSamples = (0xFFFFFFFFull - 36) / 2;

private:
    std::filesystem::path path_;
    SNDFILE* file_ = nullptr;
    std::uint64_t samples_ = 0;
};

} // namespace velmar
