// Recordings read through libsndfile and brought to 16000 samples per second: by the polyphase converter for
// rates in a simple ratio to it (all common ones), by libsamplerate for the rest.
#include "audio_file_reader.hpp"

#include "file_error.hpp"
#include "message_language.hpp"
#include "rate_converter.hpp"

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

// Every channel is brought to this rate, and a file already at this rate is passed through
// unchanged.
constexpr int kTargetRate = 16000;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
constexpr sf_count_t kChunkSamples = 1 << 16; // interleaved samples per read, whatever the channel count
constexpr int kMaxChannels = 64;

// Starts far above libsndfile's error numbers, which share this category, so message() can tell
// the reader's own reasons from the library's.
enum AudioErrc { kUnsupportedRate = 10001, kNoChannels, kResampling, kReading, kTooManyChannels };

// libsndfile's error numbers and texts, plus the reader's own reasons.
class AudioErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "audio file"; }
    // Words the reader's own reasons in the program's language. Any other code goes to libsndfile;
    // its text is translated only when it is one of the four listed, and is otherwise given as the
    // library words it.
    std::string message(int code) const override {
        switch (code) {
        case kUnsupportedRate:
            return Fill(Tr("unsupported sample rate ({1} to {2} samples per second are read)"),
                        {std::to_string(kMinRate), std::to_string(kMaxRate)});
        case kNoChannels:
            return Tr("the file has no sound channels");
        case kResampling:
            return Tr("cannot resample to 16000 samples per second");
        case kReading:
            return Tr("the sound data cannot be decoded");
        case kTooManyChannels:
            return Fill(Tr("more than {1} sound channels"), {std::to_string(kMaxChannels)});
        default: {
            // libsndfile's texts of its public error codes, in its own English words.
            static constexpr const char* kLibraryTexts[] = {TrLater("Format not recognised."), TrLater("System error."),
                                                            TrLater("Supported file format but file is malformed."),
                                                            TrLater("Supported file format but unsupported encoding.")};
            const char* text = sf_error_number(code);
            for (const char* known : kLibraryTexts) {
                if (std::string_view(known) == text) {
                    return Tr(known);
                }
            }
            return text;
        }
        }
    }
};

// One instance serves the whole program, since error codes compare categories by address.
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

// Seeks from the start, the current position or the end, chosen by whence. Offsets beyond the
// image's size in either direction return -1, and others land between 0 and size: with 100 bytes
// at position 40, SEEK_CUR by -50 gives 0.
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
    // Gives at most what remains: with 100 bytes at position 90, a count of 64 reads 10.
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, size - file->position);
    if (n > 0) {
        std::memcpy(destination, file->bytes.data() + file->position, static_cast<std::size_t>(n));
        file->position += n;
    }
    return n;
}

// The image is read-only, and it is opened only with SFM_READ.
sf_count_t MemoryWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t MemoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

} // namespace

class AudioFileReader::Impl {
public:
    // Opens the descriptor here so that a directory is refused with its own reason before
    // libsndfile sees it; when fstat fails, the descriptor still goes on to libsndfile. SF_FALSE
    // leaves closing the descriptor to Close rather than to sf_close.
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

    // The bytes are referred to, not copied, so the caller's bytes must outlive the reader.
    // libsndfile keeps pointers to virtual_ and memory_, which are members of this object, so the
    // object must stay where it is; AudioFileReader holds it by pointer.
    Impl(std::span<const std::uint8_t> bytes, const std::filesystem::path& name) : path_(name), memory_{bytes} {
        virtual_ = {MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
        file_ = sf_open_virtual(&virtual_, SFM_READ, &info_, &memory_);
        Start();
    }

    ~Impl() { Close(); }

    int SampleRate() const { return info_.samplerate; }
    int Channels() const { return info_.channels; }

    // Fills one vector per channel with the next samples at 16000 per second and returns false
    // once nothing is left. Each pass reads one chunk and takes one of three paths: the polyphase
    // converters, a plain swap at 16000, or libsamplerate with the carry. The loop repeats while
    // channel 0 is still empty and the input has not finished.
    bool Read(std::vector<std::vector<float>>& channels) {
        const auto count = static_cast<std::size_t>(info_.channels);
        channels.resize(count);
        for (auto& channel : channels) {
            channel.clear();
        }
        while (channels[0].empty() && !finished_) {
            ReadInterleaved();
            if (!converters_.empty()) {
                // The converters of all channels run in step and give the same number of samples.
                for (std::size_t c = 0; c < count; ++c) {
                    converters_[c].Process(deinterleaved_[c], inputEnded_, channels[c]);
                }
                finished_ = inputEnded_;
                continue;
            }
            if (resamplers_.empty()) {
                for (std::size_t c = 0; c < count; ++c) {
                    // At 16000 the chunk's samples are handed over by swap, without copying.
                    channels[c].swap(deinterleaved_[c]);
                }
                finished_ = inputEnded_;
                continue;
            }
            bool allFinished = true;
            for (std::size_t c = 0; c < count; ++c) {
                // Every channel is resampled even after one has not finished, since the call comes
                // before the && and is never skipped.
                allFinished = Resample(c, channels[c]) && allFinished;
            }
            finished_ = inputEnded_ && allFinished;
            // The channels' resamplers run in step, but their output counts may differ by a sample.
            std::size_t shortest = channels[0].size();
            for (const auto& channel : channels) {
                shortest = std::min(shortest, channel.size());
            }
            // Before the end, every channel is cut to the shortest and the rest is carried into
            // the next call. Channels of 1000 and 1001 samples both return 1000, and one sample
            // waits. On the final pass the lengths are left as they are.
            if (!finished_) {
                for (std::size_t c = 0; c < count; ++c) {
                    carry_[c].assign(channels[c].begin() + static_cast<std::ptrdiff_t>(shortest), channels[c].end());
                    channels[c].resize(shortest);
                }
            }
        }
        return !channels[0].empty();
    }

private:
    // Checks the opened file in this order, then sizes the buffers. Each refusal calls Close
    // first, because a constructor that throws leaves no destructor to run.
    void Start() {
        if (file_ == nullptr) {
            // With no handle, sf_error(nullptr) reports why the last open failed; a zero is
            // reported as an unrecognised format.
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
        // A file that claims more channels than anything records is refused before buffers are sized for it.
        if (info_.channels > kMaxChannels) {
            Close();
            Fail(path_, kTooManyChannels);
        }
        const auto count = static_cast<std::size_t>(info_.channels);
        // Frames per read keep a chunk near kChunkSamples interleaved samples: 32768 frames for
        // two channels, 1024 for 64, and never fewer than one.
        frames_ = std::max<sf_count_t>(1, kChunkSamples / info_.channels);
        interleaved_.resize(static_cast<std::size_t>(frames_ * info_.channels));
        deinterleaved_.resize(count);
        carry_.resize(count);
        // Converters are used for the rates RateConverter supports, libsamplerate for the other
        // rates, and neither at 16000. Read chooses its path by which vector is filled.
        if (info_.samplerate != kTargetRate && RateConverter::Supports(info_.samplerate)) {
            for (std::size_t c = 0; c < count; ++c) {
                converters_.emplace_back(info_.samplerate);
            }
        } else if (info_.samplerate != kTargetRate) {
            for (std::size_t c = 0; c < count; ++c) {
                int error = 0;
                SRC_STATE* state = src_new(SRC_SINC_FASTEST, 1, &error);
                if (state == nullptr) {
                    Close();
                    Fail(path_, kResampling);
                }
                resamplers_.push_back(state);
            }
        }
    }

    // Clears the last chunk first, so Read's paths get empty input once the file has ended. A read
    // that gives no frames marks the end, unless libsndfile reports an error, which throws.
    void ReadInterleaved() {
        for (auto& channel : deinterleaved_) {
            channel.clear();
        }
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
        const auto channels = static_cast<std::size_t>(info_.channels);
        for (std::size_t c = 0; c < channels; ++c) {
            auto& out = deinterleaved_[c];
            out.resize(static_cast<std::size_t>(got));
            for (std::size_t f = 0; f < out.size(); ++f) {
                const float x = interleaved_[f * channels + c];
                out[f] = std::isfinite(x) ? x : 0.0f; // the resampler spreads a NaN over everything after it
            }
        }
    }

    // Resamples the channel's new input onto what was carried over; true once its resampler has ended.
    bool Resample(std::size_t channel, std::vector<float>& samples) {
        // The output starts with what this channel carried from the last call, ahead of its new
        // samples.
        samples.swap(carry_[channel]);
        carry_[channel].clear();
        const std::vector<float>& input = deinterleaved_[channel];
        SRC_STATE* resampler = resamplers_[channel];
        const double ratio = static_cast<double>(kTargetRate) / info_.samplerate;
        std::size_t used = 0;
        for (;;) {
            // Leaves room for the whole chunk's output with a margin. 32768 frames at 44100 need
            // ceil(32768 × 16000 / 44100) = 11889 samples, plus 4096.
            output_.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(input.size()) * ratio)) + 4096);
            SRC_DATA data{};
            data.data_in = input.data() + used;
            data.input_frames = static_cast<long>(input.size() - used);
            data.data_out = output_.data();
            data.output_frames = static_cast<long>(output_.size());
            // Once end of input is set, each round drains the resampler until it gives no more
            // samples, which ends the channel.
            data.end_of_input = inputEnded_ ? 1 : 0;
            data.src_ratio = ratio;
            if (src_process(resampler, &data) != 0) {
                Fail(path_, kResampling);
            }
            used += static_cast<std::size_t>(data.input_frames_used);
            samples.insert(samples.end(), output_.begin(), output_.begin() + data.output_frames_gen);
            if (inputEnded_ && data.output_frames_gen == 0) {
                return true;
            }
            // Before the end, all input used means waiting for the next chunk.
            if (used >= input.size() && !inputEnded_) {
                return false;
            }
            if (!inputEnded_ && data.input_frames_used == 0 && data.output_frames_gen == 0) {
                return false; // nothing moves: wait for more input
            }
        }
    }

    // Can run more than once, since each handle is reset after it is released, and sf_close comes
    // before the descriptor it reads is closed. It runs from the destructor and before each
    // refusal in Start.
    void Close() {
        if (file_ != nullptr) {
            sf_close(file_);
            file_ = nullptr;
        }
        for (SRC_STATE* resampler : resamplers_) {
            src_delete(resampler);
        }
        resamplers_.clear();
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
    std::vector<RateConverter> converters_; // one per channel at a rate in a simple ratio to 16000
    std::vector<SRC_STATE*> resamplers_;    // one per channel at other rates; none at 16000 samples per second
    // Frames per sf_readf_float call, set by Start.
    sf_count_t frames_ = 1;
    // Set when libsndfile gives no more frames. finished_ follows on the pass that sees this, and
    // on the libsamplerate path it also waits until every resampler has ended.
    bool inputEnded_ = false;
    bool finished_ = false;
    std::vector<float> interleaved_;
    std::vector<std::vector<float>> deinterleaved_;
    std::vector<std::vector<float>> carry_; // output of a channel beyond what the others have yet
    std::vector<float> output_;
};

// The libsndfile and libsamplerate state stays in Impl and out of the header.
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
bool AudioFileReader::Read(std::vector<std::vector<float>>& channels) {
    return impl_->Read(channels);
}

} // namespace velmar
