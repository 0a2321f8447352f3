// Playing a WAVE file through any output, and the null and WAVE-file backends.
#include "sound_output.hpp"

#include "file_error.hpp"
#include "message_language.hpp"
#include "wave_file.hpp"
#include "wave_reader.hpp"
#include "wave_writer.hpp"

#include <algorithm>
#include <cmath>

namespace velmar {

namespace {

// The reason of a failed file operation in the program's language: the system's reason or ours.
std::string ReasonOf(const FileError& e) {
    // Errors of the generic or system category carry an errno value, which SystemReason puts in
    // the program's language. Any other category gives its own message.
    const std::error_code code = e.code();
    return code.category() == std::generic_category() || code.category() == std::system_category()
               ? SystemReason(code.value())
               : code.message();
}

std::string SoundErrorMessage(const std::string& device, SoundError::Stage stage, const std::string& reason) {
    // The Underrun and Interrupted texts omit the reason. Other, and any value outside the enum,
    // fall through to the generic "{1}: {2}".
    switch (stage) {
    case SoundError::Stage::Open:
        return Fill(Tr("no sound device: cannot open ALSA device \"{1}\": {2}"), {device, reason});
    case SoundError::Stage::Configure:
        return Fill(Tr("sound device \"{1}\": cannot open it for 16-bit mono at 16000 Hz: {2}"), {device, reason});
    case SoundError::Stage::Play:
        return Fill(Tr("sound device \"{1}\": cannot play: {2}"), {device, reason});
    case SoundError::Stage::Underrun:
        return Fill(Tr("sound device \"{1}\": the sound broke off (underrun), samples were lost"), {device});
    case SoundError::Stage::Finish:
        return Fill(Tr("sound device \"{1}\": cannot finish playing: {2}"), {device, reason});
    case SoundError::Stage::Interrupted:
        return Fill(Tr("sound device \"{1}\": the sound was stopped before its end"), {device});
    case SoundError::Stage::Other:
        break;
    }
    return Fill(Tr("sound device \"{1}\": {2}"), {device, reason});
}

} // namespace

// The base class is built first, so the message uses device and reason before they are moved into
// the members.
SoundError::SoundError(std::string device, Stage stage, int code, std::string reason)
    : std::runtime_error(SoundErrorMessage(device, stage, reason)), device_(std::move(device)), stage_(stage),
      code_(code), reason_(std::move(reason)) {}

void SoundOutput::Interrupt() {
    // The flag is set before the wake-up, so a backend that wakes sees the request. It stays set
    // until ClearInterrupt.
    interrupted_.store(true);
    WakeForInterrupt();
}

void SoundOutput::ClearInterrupt() {
    interrupted_.store(false);
}

void SoundOutput::ThrowIfInterrupted() const {
    if (interrupted_.load()) {
        throw SoundError(DeviceName(), SoundError::Stage::Interrupted, 0, "interrupted");
    }
}

std::vector<std::int16_t> AtLevel(std::span<const std::int16_t> samples, double levelDb) {
    // The gain comes from the clamped level. For example, -6.02 dB gives about 0.5, so 1000
    // becomes 500, and -40 dB gives 0.01. lround rounds halves away from zero, so -1.5 becomes -2.
    const double gain = std::pow(10.0, std::clamp(levelDb, kLowestLevelDb, kHighestLevelDb) / 20.0);
    std::vector<std::int16_t> result(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // |gain| <= 1, so the rounded value stays within 16 bits.
        result[i] = static_cast<std::int16_t>(std::lround(gain * samples[i]));
    }
    return result;
}

void LevelOutput::SetLevelDb(double levelDb) {
    levelDb_ = std::clamp(levelDb, kLowestLevelDb, kHighestLevelDb);
}

void LevelOutput::Play(std::span<const std::int16_t> samples) {
    // At 0 dB the caller's span goes through without a copy; SetLevelDb stores 0.0 exactly when
    // clamped to the top.
    if (levelDb_ == 0.0) {
        output_.Play(samples);
        return;
    }
    const std::vector<std::int16_t> scaled = AtLevel(samples, levelDb_);
    output_.Play(scaled);
}

void PlayWaveFile(SoundOutput& output, const std::filesystem::path& path) {
    // The whole file is read first, so a read or format error is thrown before the output is
    // touched.
    output.Play(ReadWaveFile(path));
}

WaveFileOutput::WaveFileOutput(std::filesystem::path path) : path_(std::move(path)) {
    try {
        writer_ = std::make_unique<WaveWriter>(path_);
    } catch (const FileError& e) {
        // The absolute path names the file in the message wherever the program was started.
        throw SoundError(Fill(Tr("cannot create sound file \"{1}\": {2}"),
                              {std::filesystem::absolute(path_).string(), ReasonOf(e)}));
    }
}

WaveFileOutput::~WaveFileOutput() = default;

void WaveFileOutput::Play(std::span<const std::int16_t> samples) {
    // Checked before anything is written, so an interrupted play leaves the file as it was.
    ThrowIfInterrupted();
    // The RIFF sizes are 32-bit: refuse what would overflow them rather than write a false header.
    if (samples.size() > kMaxWaveSamples - writer_->samples()) {
        throw SoundError(Fill(Tr("sound file \"{1}\" would exceed the 4 GiB of a WAVE file"), {path_.string()}));
    }
    try {
        writer_->Append(samples);
    } catch (const FileError& e) {
        throw SoundError(
            Fill(Tr("cannot write sound file \"{1}\": {2}"), {std::filesystem::absolute(path_).string(), ReasonOf(e)}));
    }
    // Set only after a successful write. A refused or failed play leaves the previous count.
    last_ = samples.size();
}

} // namespace velmar
