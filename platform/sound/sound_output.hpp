// One interface for playing the program's sound (16-bit mono, 16000 samples per second) and its simple backends.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmar {

inline constexpr unsigned kSoundRate = 16000;

// A sound device that cannot be opened or fails while playing; the message names the device and the reason.
class SoundError : public std::runtime_error {
public:
    // Where a device failed: opening it, setting it to our format, while playing, a gap (underrun), at the end;
    // or the play was stopped by SoundOutput::Interrupt.
    enum class Stage { Open, Configure, Play, Underrun, Finish, Interrupted, Other };

    // A device's failure: code is the system's error number (positive, 0 for none), reason its text.
    SoundError(std::string device, Stage stage, int code, std::string reason);
    // Any other failure of an output (a sound file that cannot be written): the message says it all.
    explicit SoundError(const std::string& message) : std::runtime_error(message) {}

    const std::string& device() const { return device_; }
    Stage stage() const { return stage_; }
    int code() const { return code_; }
    const std::string& reason() const { return reason_; }

private:
    std::string device_;
    Stage stage_ = Stage::Other;
    int code_ = 0;
    std::string reason_;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Plays 16-bit mono samples at 16000 per second and returns when the sound has ended. Throws SoundError.
    virtual void Play(std::span<const std::int16_t> samples) = 0;
    // How many samples of the current (or last) play have reached the device; safe to ask from another thread
    // while Play runs. An output that plays at once reports all of them.
    virtual std::size_t PlayedSamples() const { return 0; }
    // Opens the device now, so that one that is missing is found before anything else is done for the play (such
    // as keying the transmitter); Play opens it anyway. Throws SoundError. An output without a device does nothing.
    virtual void Open() {}
    // Lets go of the device until the next play; an output without a device has nothing to let go of.
    virtual void Release() {}
    // The device's name for messages and the transmission log.
    virtual std::string DeviceName() const { return {}; }

    // From any thread: the play in progress stops at once, its samples not yet played are dropped, and it throws
    // SoundError with Stage::Interrupted. When no play is in progress, the next one stops so at its start: the
    // request stays until ClearInterrupt.
    virtual void Interrupt();
    virtual void ClearInterrupt();
    virtual bool InterruptRequested() const { return interrupted_.load(); }

protected:
    // Throws SoundError with Stage::Interrupted when an interrupt is requested.
    void ThrowIfInterrupted() const;
    // Called by Interrupt after the request is set: a backend that waits for its device wakes up here.
    virtual void WakeForInterrupt() {}

private:
    std::atomic<bool> interrupted_{false};
};

// The output level: 0 dB plays the samples as they are, -6.02 dB at half their amplitude; from -40 to 0 dB.
inline constexpr double kLowestLevelDb = -40.0;
inline constexpr double kHighestLevelDb = 0.0;

// The samples at a level (clamped to -40..0 dB), each rounded to the nearest whole value.
std::vector<std::int16_t> AtLevel(std::span<const std::int16_t> samples, double levelDb);

// Plays through another output at a level; the files of the signal are never touched by it.
class LevelOutput : public SoundOutput {
public:
    explicit LevelOutput(SoundOutput& output, double levelDb = 0.0) : output_(output) { SetLevelDb(levelDb); }
    void Play(std::span<const std::int16_t> samples) override;
    std::size_t PlayedSamples() const override { return output_.PlayedSamples(); }
    void Open() override { output_.Open(); }
    void Release() override { output_.Release(); }
    std::string DeviceName() const override { return output_.DeviceName(); }
    void Interrupt() override { output_.Interrupt(); }
    void ClearInterrupt() override { output_.ClearInterrupt(); }
    bool InterruptRequested() const override { return output_.InterruptRequested(); }
    void SetLevelDb(double levelDb);
    double levelDb() const { return levelDb_; }

private:
    SoundOutput& output_;
    double levelDb_ = 0.0;
};

// Plays a WAVE file of the kind "_qq.wav" synchronously. Throws FileError when it cannot be read,
// WaveFormatError when it is not 16-bit mono PCM at 16000 Hz with a 44-byte header, SoundError from the output.
void PlayWaveFile(SoundOutput& output, const std::filesystem::path& path);

// Plays nothing, at once; counts what it was given. An interrupt requested beforehand stops the next play.
class NullOutput : public SoundOutput {
public:
    void Play(std::span<const std::int16_t> samples) override {
        ThrowIfInterrupted();
        played_ += samples.size();
        last_ = samples.size();
    }
    std::size_t PlayedSamples() const override { return last_; }
    std::size_t played() const { return played_; }

private:
    std::size_t played_ = 0;
    std::size_t last_ = 0;
};

class WaveWriter;

// Writes everything played into one WAVE file of our format (through WaveWriter), at once; the header always covers
// what is in it. An interrupt requested beforehand stops the next play, which then writes nothing.
class WaveFileOutput : public SoundOutput {
public:
    // Creates or truncates the file; throws SoundError naming the file and the reason.
    explicit WaveFileOutput(std::filesystem::path path);
    ~WaveFileOutput() override;
    WaveFileOutput(const WaveFileOutput&) = delete;
    WaveFileOutput& operator=(const WaveFileOutput&) = delete;

    void Play(std::span<const std::int16_t> samples) override;
    std::size_t PlayedSamples() const override { return last_; }
    std::string DeviceName() const override { return path_.string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::unique_ptr<WaveWriter> writer_;
    std::size_t last_ = 0;
};

} // namespace velmar
