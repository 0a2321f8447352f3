// Recordings read through libsndfile and brought to 16000 samples per second with libsamplerate.
#include "audio_file_reader.hpp"

#include "file_error.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar {

namespace {

constexpr int kTargetRate = 16000;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
constexpr sf_count_t kChunkSamples = 1 << 16; // interleaved samples per read, whatever the channel count

enum AudioErrc { kUnsupportedRate = 10001, kNoChannels, kResampling, kReading };

// libsndfile's error numbers and texts, plus the reader's own reasons.
class AudioErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "audio file"; }
    std::string message(int code) const override {
        switch (code) {
        case kUnsupportedRate:
            return "unsupported sample rate (" + std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) +
                   " samples per second are read)";
        case kNoChannels:
            return "the file has no sound channels";
        case kResampling:
            return "cannot resample to 16000 samples per second";
        case kReading:
            return "the sound data cannot be decoded";
        default:
            return sf_error_number(code);
        }
    }
};

const AudioErrorCategory& AudioCategory() {
    static const AudioErrorCategory category;
    return category;
}

[[noreturn]] void Fail(const std::filesystem::path& path, int code) {
    throw FileError(FileError::Operation::Read, path, std::error_code(code, AudioCategory()));
}

// A file image in memory, seen by libsndfile through its virtual I/O.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t MemoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = size;
    }
    // Out-of-range requests are clamped: libsndfile checks positions itself, and nothing may overflow here.
    if (offset > size || offset < -size) {
        return -1;
    }
    file->position = std::clamp<sf_count_t>(base + offset, 0, size);
    return file->position;
}

sf_count_t MemoryRead(void* destination, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, size - file->position);
    if (n > 0) {
        std::memcpy(destination, file->bytes.data() + file->position, static_cast<std::size_t>(n));
        file->position += n;
    }
    return n;
}

sf_count_t MemoryWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t MemoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

} // namespace

class AudioFileReader::Impl {
public:
    explicit Impl(const std::filesystem::path& path) : path_(path) {
        do {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) {
            throw FileError(FileError::Operation::Read, path, std::error_code(errno, std::generic_category()));
        }
        struct stat status {};
        if (::fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
            Close();
            throw FileError(FileError::Operation::Read, path, std::make_error_code(std::errc::is_a_directory));
        }
        file_ = sf_open_fd(fd_, SFM_READ, &info_, SF_FALSE);
        Start();
    }

    Impl(std::span<const std::uint8_t> bytes, const std::filesystem::path& name) : path_(name), memory_{bytes} {
        virtual_ = {MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
        file_ = sf_open_virtual(&virtual_, SFM_READ, &info_, &memory_);
        Start();
    }

    ~Impl() { Close(); }

    int SampleRate() const { return info_.samplerate; }
    int Channels() const { return info_.channels; }
    int Channel() const { return channel_; }

    bool Read(std::vector<float>& samples) {
        samples.clear();
        while (samples.empty() && !finished_) {
            ReadMono();
            if (resampler_ == nullptr) {
                samples.swap(mono_);
                finished_ = inputEnded_;
                continue;
            }
            Resample(samples);
        }
        return !samples.empty();
    }

private:
    void Start() {
        if (file_ == nullptr) {
            const int code = sf_error(nullptr);
            Close();
            Fail(path_, code != 0 ? code : SF_ERR_UNRECOGNISED_FORMAT);
        }
        if (info_.channels < 1) {
            Close();
            Fail(path_, kNoChannels);
        }
        if (info_.samplerate < kMinRate || info_.samplerate > kMaxRate) {
            Close();
            Fail(path_, kUnsupportedRate);
        }
        frames_ = std::max<sf_count_t>(1, kChunkSamples / info_.channels);
        interleaved_.resize(static_cast<std::size_t>(frames_ * info_.channels));
        if (info_.channels > 1) {
            ChooseChannel();
        }
        if (info_.samplerate != kTargetRate) {
            int error = 0;
            resampler_ = src_new(SRC_SINC_FASTEST, 1, &error);
            if (resampler_ == nullptr) {
                Close();
                Fail(path_, kResampling);
            }
        }
    }

    // The channel with the most energy carries the signal; a file that cannot be rewound is mixed instead.
    void ChooseChannel() {
        std::vector<double> energy(static_cast<std::size_t>(info_.channels), 0.0);
        for (;;) {
            const sf_count_t got = sf_readf_float(file_, interleaved_.data(), frames_);
            if (got <= 0) {
                break;
            }
            for (sf_count_t f = 0; f < got; ++f) {
                for (int c = 0; c < info_.channels; ++c) {
                    const double x = interleaved_[static_cast<std::size_t>(f * info_.channels + c)];
                    energy[static_cast<std::size_t>(c)] += std::isfinite(x) ? x * x : 0.0;
                }
            }
        }
        if (sf_seek(file_, 0, SEEK_SET) != 0) {
            channel_ = -1;
            return;
        }
        channel_ = static_cast<int>(std::max_element(energy.begin(), energy.end()) - energy.begin());
    }

    void ReadMono() {
        mono_.clear();
        if (inputEnded_) {
            return;
        }
        const sf_count_t got = sf_readf_float(file_, interleaved_.data(), frames_);
        if (got <= 0) {
            if (sf_error(file_) != SF_ERR_NO_ERROR) {
                Fail(path_, kReading);
            }
            inputEnded_ = true;
            return;
        }
        const int channels = info_.channels;
        mono_.resize(static_cast<std::size_t>(got));
        for (sf_count_t f = 0; f < got; ++f) {
            const float* frame = &interleaved_[static_cast<std::size_t>(f * channels)];
            if (channel_ >= 0) {
                mono_[static_cast<std::size_t>(f)] = frame[channel_];
            } else {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c) {
                    sum += frame[c];
                }
                mono_[static_cast<std::size_t>(f)] = sum / static_cast<float>(channels);
            }
        }
        for (float& x : mono_) {
            x = std::isfinite(x) ? x : 0.0f; // the resampler spreads a NaN over everything after it
        }
    }

    void Resample(std::vector<float>& samples) {
        const double ratio = static_cast<double>(kTargetRate) / info_.samplerate;
        std::size_t used = 0;
        do {
            output_.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(mono_.size()) * ratio)) + 4096);
            SRC_DATA data{};
            data.data_in = mono_.data() + used;
            data.input_frames = static_cast<long>(mono_.size() - used);
            data.data_out = output_.data();
            data.output_frames = static_cast<long>(output_.size());
            data.end_of_input = inputEnded_ ? 1 : 0;
            data.src_ratio = ratio;
            if (src_process(resampler_, &data) != 0) {
                Fail(path_, kResampling);
            }
            used += static_cast<std::size_t>(data.input_frames_used);
            if (!inputEnded_ && data.input_frames_used == 0 && data.output_frames_gen == 0) {
                break; // nothing moves: wait for more input
            }
            samples.insert(samples.end(), output_.begin(), output_.begin() + data.output_frames_gen);
            if (inputEnded_ && data.output_frames_gen == 0) {
                finished_ = true;
                break;
            }
        } while (used < mono_.size() || (inputEnded_ && !finished_));
    }

    void Close() {
        if (file_ != nullptr) {
            sf_close(file_);
            file_ = nullptr;
        }
        if (resampler_ != nullptr) {
            src_delete(resampler_);
            resampler_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    std::filesystem::path path_;
    MemoryFile memory_;
    SF_VIRTUAL_IO virtual_{};
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    SRC_STATE* resampler_ = nullptr;
    sf_count_t frames_ = 1;
    int channel_ = 0;
    bool inputEnded_ = false;
    bool finished_ = false;
    std::vector<float> interleaved_;
    std::vector<float> mono_;
    std::vector<float> output_;
};

AudioFileReader::AudioFileReader(const std::filesystem::path& path) : impl_(std::make_unique<Impl>(path)) {}
AudioFileReader::AudioFileReader(std::span<const std::uint8_t> bytes, const std::filesystem::path& name)
    : impl_(std::make_unique<Impl>(bytes, name)) {}
AudioFileReader::~AudioFileReader() = default;
int AudioFileReader::SampleRate() const {
    return impl_->SampleRate();
}
int AudioFileReader::Channels() const {
    return impl_->Channels();
}
int AudioFileReader::Channel() const {
    return impl_->Channel();
}
bool AudioFileReader::Read(std::vector<float>& samples) {
    return impl_->Read(samples);
}

} // namespace velmar
