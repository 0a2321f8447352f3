// Listening live: capture, record, meter and decode in one loop, frames printed the moment they are decoded.
#include "listen_command.hpp"

#include "alsa_input.hpp"
#include "decode_command.hpp"
#include "demodulator.hpp"
#include "file_error.hpp"
#include "input_level.hpp"
#include "message_language.hpp"
#include "text_escape.hpp"
#include "wave_file.hpp"
#include "wave_writer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <vector>

namespace velmar::cli {

namespace {

constexpr int kExitFailure = 1;
constexpr int kWaitMs = 100; // how long a read waits, so a signal is seen within this time even without sound
constexpr std::size_t kBlocksPerLogLine = 40; // ten seconds of level blocks per line when stderr is no terminal

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) {
    stopSignal = signal;
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Catches the signals that end listening, and ignores SIGPIPE so that a closed pipe on stdout is an error to
// report rather than the end of the program with the recording unfinished; the previous handling comes back after.
class StopSignals {
public:
    StopSignals() {
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: a wait for the device returns at once
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            sigaction(kSignals[i], &action, &previous_[i]);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previousPipe_);
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            sigaction(kSignals[i], &previous_[i], nullptr);
        }
        sigaction(SIGPIPE, &previousPipe_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> previous_{};
    struct sigaction previousPipe_ {};
};

std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Seconds(double seconds) {
    return Fill(Tr("{1} s"), {DecimalText(seconds, 1)});
}

std::string LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string SampleCount(std::uint64_t samples) {
    // TRANSLATORS: a count of samples; a translation may use one form for every count ("{1} отсч.").
    return Fill(samples == 1 ? Tr("{1} sample") : Tr("{1} samples"), {std::to_string(samples)});
}

std::string FrameCount(int frames) {
    // TRANSLATORS: a count of frames; a translation may use one form for every count.
    return Fill(frames == 1 ? Tr("{1} frame") : Tr("{1} frames"), {std::to_string(frames)});
}

// Stops listening with a message and exit 1 after what arrived is decoded and the recording closed.
struct ListenFailure {
    std::string message;
};

class Listener {
public:
    Listener(const ListenSettings& settings, double bufferSeconds, std::ostream& out, std::ostream& err)
        : settings_(settings), bufferSeconds_(bufferSeconds), out_(out), err_(err) {}

    void OpenRecording() {
        if (!settings_.record.empty()) {
            recording_.emplace(settings_.record);
        }
    }

    // Records, meters and decodes the samples; frames found are printed at once.
    void Take(std::span<const std::int16_t> samples) {
        if (samples.empty()) {
            return;
        }
        captured_ += samples.size();
        if (recording_ && !recordingFull_) {
            try {
                if (recording_->Append(samples) < samples.size()) {
                    recordingFull_ = true;
                    Say(Fill(Tr("the recording {1} is full (a WAVE file holds {2}); listening goes on without it"),
                             {TerminalSafe(recording_->path().string()), SampleCount(kMaxWaveSamples)}));
                }
            } catch (const FileError& e) {
                throw ListenFailure{TerminalSafe(e.what())};
            }
        }
        level_.Add(samples);
        ShowLevel();
        floats_.resize(samples.size());
        std::transform(samples.begin(), samples.end(), floats_.begin(),
                       [](std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; });
        demodulator_.Push(floats_);
        PrintFrames();
    }

    // The device ran over: the program was held up longer than the device's buffer and samples were lost. (A sound
    // server keeps what its client does not read in time and delivers it late instead.)
    void Overrun() {
        Say(Fill(Tr("samples were lost at {1}: the program was held up longer than the device's buffer ({2}); the "
                    "times that follow are early by the gap"),
                 {Seconds(Time()), Seconds(bufferSeconds_)}));
    }

    // Closes the recording and decodes a transmission that the end cut short; both are done whatever fails.
    void Finish() {
        demodulator_.Finish();
        std::optional<ListenFailure> closing;
        if (recording_) {
            try {
                recording_->Close();
            } catch (const FileError& e) {
                closing = ListenFailure{TerminalSafe(e.what())};
            }
        }
        PrintFrames();
        ClearLevelLine();
        if (closing) {
            throw *closing;
        }
    }

    // A message on stderr, on a line of its own even while the level line is shown.
    void Say(const std::string& message) {
        ClearLevelLine();
        err_ << "velmar-signal: " << message << '\n';
        err_.flush();
    }

    double Time() const { return double(captured_) / double(kSoundRate); }
    std::uint64_t captured() const { return captured_; }
    int frames() const { return frames_; }
    const std::optional<WaveWriter>& recording() const { return recording_; }

private:
    void PrintFrames() {
        std::vector<DecodedFrame> frames = demodulator_.TakeFrames();
        if (!out_) {
            return; // standard output broke before, which has been told
        }
        for (const DecodedFrame& frame : frames) {
            ClearLevelLine();
            ++frames_;
            if (settings_.json) {
                PrintFrameJson(settings_.device, frame, out_);
            } else {
                if (frames_ > 1) {
                    out_ << '\n';
                }
                PrintFrameText(settings_.device, frames_, frame, out_);
            }
            errno = 0;
            out_.flush();
            if (!out_) {
                const int error = errno;
                throw ListenFailure{
                    error != 0 ? Fill(Tr("cannot write the frames to standard output: {1}"), {SystemReason(error)})
                               : std::string(Tr("cannot write the frames to standard output"))};
            }
        }
    }

    void ShowLevel() {
        for (const InputNotice& notice : level_.TakeNotices()) {
            switch (notice.kind) {
            case InputNotice::Kind::Clipping:
                Say(Fill(Tr("clipping at {1}: {2} at full scale in the last {3}; turn the input level down"),
                         {Seconds(notice.time), SampleCount(notice.clipped), Seconds(notice.seconds)}));
                break;
            case InputNotice::Kind::Silence:
                Say(Fill(
                    Tr("silence since {1}: nothing above {2} dBFS for {3}; is the receiver connected, its volume up "
                       "and the device's input unmuted?"),
                    {Seconds(notice.time), DecimalText(InputLevel::kSilenceDbfs, 0), Seconds(notice.seconds)}));
                break;
            case InputNotice::Kind::SoundBack:
                Say(Fill(Tr("sound again at {1} after {2} of silence"),
                         {Seconds(notice.time), Seconds(notice.seconds)}));
                break;
            }
        }
        for (const LevelBlock& block : level_.TakeBlocks()) {
            if (settings_.levelOnTerminal) {
                DrawLevelLine(block);
                continue;
            }
            logPeak_ = std::max(logPeak_, block.peakDbfs);
            logPower_ += std::pow(10.0, block.rmsDbfs / 10.0);
            if (++logBlocks_ == kBlocksPerLogLine) {
                const double rms = 10.0 * std::log10(logPower_ / double(kBlocksPerLogLine));
                Say(Fill(Tr("input level at {1}: peak {2} dBFS, rms {3} dBFS over the last {4}"),
                         {Seconds(block.endTime), DecimalText(logPeak_, 1), DecimalText(rms, 1),
                          Seconds(double(kBlocksPerLogLine) / 4.0)}));
                logPeak_ = -INFINITY;
                logPower_ = 0.0;
                logBlocks_ = 0;
            }
        }
    }

    // One line: the time, peak and RMS, and a bar of the peak from -60 to 0 dBFS.
    void DrawLevelLine(const LevelBlock& block) {
        constexpr int kBarWidth = 30;
        const double filled = std::clamp((block.peakDbfs + 60.0) / 60.0, 0.0, 1.0) * kBarWidth;
        std::string bar(kBarWidth, '.');
        std::fill_n(bar.begin(), static_cast<int>(std::lround(filled)), '#');
        char line[160];
        std::snprintf(line, sizeof line, "\r\033[Kinput %9s  peak %6s dBFS  rms %6s dBFS  [%s]%s",
                      (Fixed(block.endTime, 2) + " s").c_str(), Fixed(block.peakDbfs, 1).c_str(),
                      Fixed(block.rmsDbfs, 1).c_str(), bar.c_str(), block.clipped > 0 ? "  CLIPPING" : "");
        err_ << line;
        err_.flush();
        levelLineShown_ = true;
    }

    void ClearLevelLine() {
        if (levelLineShown_) {
            err_ << "\r\033[K";
            err_.flush();
            levelLineShown_ = false;
        }
    }

    const ListenSettings& settings_;
    double bufferSeconds_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<WaveWriter> recording_;
    bool recordingFull_ = false;
    Demodulator demodulator_;
    InputLevel level_;
    std::vector<float> floats_;
    std::uint64_t captured_ = 0;
    int frames_ = 0;
    bool levelLineShown_ = false;
    double logPeak_ = -INFINITY;
    double logPower_ = 0.0;
    std::size_t logBlocks_ = 0;
};

// Opens the capture device; a device that cannot be opened is reported with where to find the right name.
AlsaInput OpenInput(const std::string& device) {
    try {
        return AlsaInput(device);
    } catch (const SoundError& e) {
        throw SoundError(
            Fill(Tr("{1} ('velmar-signal devices --capture' lists the devices to record from)"), {e.what()}));
    }
}

} // namespace

int RunListen(const ListenSettings& settings, std::ostream& out, std::ostream& err) {
    const StopSignals signals;
    AlsaInput input = OpenInput(settings.device);
    Listener listener(settings, input.BufferSeconds(), out, err);
    listener.OpenRecording();
    listener.Say(Fill(Tr("listening to \"{1}\" (16000 samples per second, mono) from {2}; times are seconds from "
                         "then; Ctrl+C ends"),
                      {TerminalSafe(input.device()), LocalTimeNow()}));

    std::optional<std::string> failure;
    std::vector<std::int16_t> samples;
    try {
        while (stopSignal == 0) {
            samples.clear();
            AlsaInput::ReadResult result;
            try {
                result = input.Read(samples, kWaitMs);
            } catch (const SoundError& e) {
                // What the device gave before it failed is decoded and recorded like the rest.
                std::string message = TerminalSafe(e.what());
                try {
                    listener.Take(samples);
                } catch (const ListenFailure& more) {
                    message += "; " + more.message;
                }
                throw ListenFailure{message};
            }
            listener.Take(samples);
            if (result.overrun) {
                listener.Overrun();
            }
        }
        // What arrived up to the signal belongs to the recording too.
        samples.clear();
        input.ReadAvailable(samples);
        listener.Take(samples);
    } catch (const ListenFailure& e) {
        failure = e.message;
    } catch (const SoundError& e) {
        failure = TerminalSafe(e.what());
    }
    try {
        listener.Finish();
    } catch (const ListenFailure& e) {
        failure = failure ? *failure + "; " + e.message : e.message;
    }

    const std::string how =
        failure ? Fill(Tr("{1}; stopped"), {*failure}) : Fill(Tr("stopped by {1}"), {SignalName(stopSignal)});
    std::string summary =
        Fill(Tr("{1} after {2} ({3}), {4}"),
             {how, Seconds(listener.Time()), SampleCount(listener.captured()), FrameCount(listener.frames())});
    if (const auto& recording = listener.recording()) {
        summary = Fill(Tr("{1}, {2} recorded in {3}"),
                       {summary, SampleCount(recording->samples()), TerminalSafe(recording->path().string())});
    }
    listener.Say(summary);
    return failure ? kExitFailure : 0;
}

} // namespace velmar::cli
