// One interface for playing the program's sound (16-bit mono, 16000 samples per second) and its simple backends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace velmar {

inline constexpr unsigned kSoundRate = 16000;

// A sound device that cannot be opened or fails while playing; the message names the device and the reason.
class SoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Plays 16-bit mono samples at 16000 per second and returns when the sound has ended. Throws SoundError.
    virtual void Play(std::span<const std::int16_t> samples) = 0;
};

// Plays a WAVE file of the kind "_qq.wav" synchronously. Throws FileError when it cannot be read,
// WaveFormatError when it is not 16-bit mono PCM at 16000 Hz with a 44-byte header, SoundError from the output.
void PlayWaveFile(SoundOutput& output, const std::filesystem::path& path);

// Plays nothing, at once; counts what it was given.
class NullOutput : public SoundOutput {
public:
    void Play(std::span<const std::int16_t> samples) override { played_ += samples.size(); }
    std::size_t played() const { return played_; }

private:
    std::size_t played_ = 0;
};

// Writes everything played into one WAVE file of our format, at once; the header always covers what is in it.
class WaveFileOutput : public SoundOutput {
public:
    // Creates or truncates the file; throws SoundError naming the file and the reason.
    explicit WaveFileOutput(std::filesystem::path path);
    ~WaveFileOutput() override;
    WaveFileOutput(const WaveFileOutput&) = delete;
    WaveFileOutput& operator=(const WaveFileOutput&) = delete;

    void Play(std::span<const std::int16_t> samples) override;
    const std::filesystem::path& path() const { return path_; }

private:
    void WriteAt(const void* data, std::size_t size, std::uint64_t offset);

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint32_t samples_ = 0;
};

} // namespace velmar
