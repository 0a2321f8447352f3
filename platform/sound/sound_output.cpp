// Playing a WAVE file through any output, and the null and WAVE-file backends.
#include "sound_output.hpp"

#include "message_language.hpp"
#include "wave_reader.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <system_error>
#include <unistd.h>

namespace velmar {

namespace {

void PutLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The 44-byte header of our format for a given number of samples.
std::array<std::uint8_t, 44> HeaderFor(std::uint32_t samples) {
    std::array<std::uint8_t, 44> header{'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm', 't',
                                        ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x80, 0x3E, 0,   0,   0,   0x7D,
                                        0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    PutLe32(&header[4], 36 + 2 * samples);
    PutLe32(&header[40], 2 * samples);
    return header;
}

} // namespace

namespace {

std::string SoundErrorMessage(const std::string& device, SoundError::Stage stage, const std::string& reason) {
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

SoundError::SoundError(std::string device, Stage stage, int code, std::string reason)
    : std::runtime_error(SoundErrorMessage(device, stage, reason)), device_(std::move(device)), stage_(stage),
      code_(code), reason_(std::move(reason)) {}

void SoundOutput::Interrupt() {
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
    if (levelDb_ == 0.0) {
        output_.Play(samples);
        return;
    }
    const std::vector<std::int16_t> scaled = AtLevel(samples, levelDb_);
    output_.Play(scaled);
}

void PlayWaveFile(SoundOutput& output, const std::filesystem::path& path) {
    output.Play(ReadWaveFile(path));
}

WaveFileOutput::WaveFileOutput(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw SoundError(Fill(Tr("cannot create sound file \"{1}\": {2}"),
                              {std::filesystem::absolute(path_).string(), SystemReason(errno)}));
    }
    const auto header = HeaderFor(0);
    WriteAt(header.data(), header.size(), 0);
}

WaveFileOutput::~WaveFileOutput() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void WaveFileOutput::Play(std::span<const std::int16_t> samples) {
    ThrowIfInterrupted();
    // The RIFF sizes are 32-bit: refuse what would overflow them rather than write a false header.
    if (samples.size() > (std::numeric_limits<std::uint32_t>::max() - 36) / 2 - samples_) {
        throw SoundError(Fill(Tr("sound file \"{1}\" would exceed the 4 GiB of a WAVE file"), {path_.string()}));
    }
    std::vector<std::uint8_t> bytes(2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    WriteAt(bytes.data(), bytes.size(), 44 + 2 * static_cast<std::uint64_t>(samples_));
    samples_ += static_cast<std::uint32_t>(samples.size());
    last_ = samples.size();
    const auto header = HeaderFor(samples_);
    WriteAt(header.data(), header.size(), 0);
}

void WaveFileOutput::WriteAt(const void* data, std::size_t size, std::uint64_t offset) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            throw SoundError(Fill(Tr("cannot write sound file \"{1}\": {2}"),
                                  {std::filesystem::absolute(path_).string(), SystemReason(error)}));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

} // namespace velmar
