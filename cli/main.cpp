// velmar-signal: makes the repeater's programming signal without the window.
#include "alsa_output.hpp"
#include "command_line.hpp"
#include "decode_command.hpp"
#include "file_error.hpp"
#include "frame.hpp"
#include "keyed_transmission.hpp"
#include "message_language.hpp"
#include "message_setup.hpp"
#include "parameter_set.hpp"
#include "release_on_termination.hpp"
#include "set_check.hpp"
#include "sound_devices.hpp"
#include "synthesizer.hpp"
#include "system_tone.hpp"
#include "text_escape.hpp"
#include "transmission_log.hpp"
#include "wave_file.hpp"
#include "wave_reader.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace {

using namespace velmar;
using namespace velmar::cli;

constexpr int kExitIoError = 1;
constexpr int kExitUsage = 2;

void PrintLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::cout << line << '\n';
    }
}

int RunFrame(const ParameterOptions& parameters, bool listings) {
    TransmitArray transmitArray = InitialTransmitArray();
    const FrameListings text = AssembleFrame(transmitArray, parameters.Panel());
    std::cout << HexLine(FrameOf(transmitArray)) << '\n';
    if (listings) {
        std::cout << '\n';
        PrintLines(text.parameters);
        std::cout << '\n';
        PrintLines(text.frame);
        std::cout << '\n';
        PrintLines(text.checkCode);
    }
    return 0;
}

struct WrittenOutput {
    Frame frame;
    std::vector<std::int16_t> signal; // the samples just written, up to the last signal sample
};

// Writes both files like generate and returns the frame and the signal's samples as written: what a play sends is
// what this run made, whatever another program puts into the same folder meanwhile.
WrittenOutput WriteOutput(const ParameterOptions& parameters, const SignalOptions& signal,
                          const std::filesystem::path& dir, std::int32_t outputs) {
    const PanelValues panel = parameters.Panel();
    const bool filterOn = signal.FilterOn();
    const double alpha = signal.Alpha();

    TransmitArray transmitArray = InitialTransmitArray();
    AssembleFrame(transmitArray, panel);
    const Frame frame = FrameOf(transmitArray);
    Synthesizer synth;
    synth.SetFilterCoefficient(alpha);
    // Earlier outputs of the same program run only move the phase on.
    for (std::int32_t i = 1; i < outputs; ++i) {
        synth.Synthesize(frame, filterOn);
    }
    WrittenSignal written = WriteSignalFiles(dir, synth, frame, filterOn);
    const OutputPaths& paths = written.paths;
    std::cout << HexLine(frame) << '\n'
              << std::filesystem::absolute(paths.wave).lexically_normal().string() << '\n'
              << std::filesystem::absolute(paths.table).lexically_normal().string() << '\n';
    return {frame, std::move(written.signal.samples)};
}

int RunGenerate(const ParameterOptions& parameters, const SignalOptions& signal, const std::filesystem::path& dir,
                const std::string& outputsText) {
    WriteOutput(parameters, signal, dir, WholeNumberOption("outputs", outputsText, 1, 100000));
    return 0;
}

// Appends the transmission to the log; a log that cannot be written is said on stderr, the play's outcome stands.
// Only the first outcome of a play is logged: a signal's and the play's own cannot both be.
class PlayLog {
public:
    explicit PlayLog(Transmission base) : base_(std::move(base)), path_(TransmissionLogPath()) {
        if (path_.empty()) {
            std::cerr << "velmar-signal: "
                      << Tr("transmission log: neither HOME nor XDG_STATE_HOME is an absolute path; this play is not "
                            "logged")
                      << '\n';
        }
    }
    void Played(const std::string& afterwards = {}) { Append(true, afterwards, {}); }
    void Ended(const std::string& ending, const std::string& reason) { Append(false, reason, ending); }

private:
    void Append(bool played, const std::string& failure, const std::string& ending) {
        if (logged_.exchange(true)) {
            return;
        }
        Transmission transmission = base_;
        transmission.played = played;
        transmission.failure = failure;
        transmission.ending = ending;
        try {
            AppendTransmission(transmission, path_);
        } catch (const FileError& e) {
            std::cerr << "velmar-signal: " << Tr("transmission log: ") << TerminalSafe(e.what()) << '\n';
        }
    }

    const Transmission base_;
    const std::filesystem::path path_;
    std::atomic<bool> logged_{false};
};

// Writes both files into the current directory and plays the signal just written at the level, returning when the
// sound has ended. With a push-to-talk method the transmitter is keyed around the sound; a keying interface that
// fails is reported before anything plays, and the transmitter is released on every way out, every signal that
// ends the program included, and by the watchdog when the output or the rig stops answering. Every outcome goes into
// the log (played, failed, aborted by a signal, refused by the keying interface, the watchdog's, a release that
// failed after the whole signal); a failure is also said on stderr and gives exit 1.
int RunPlay(const ParameterOptions& parameters, const SignalOptions& signal, const PttOptions& pttOptions,
            const SoundOptions& sound) {
    const double levelDb = sound.LevelDb(); // checked before anything is written
    const std::string device = sound.Device();
    const PttSettings pttSettings = pttOptions.Settings();
    const KeyingTimes times = pttOptions.Times();
    const PttReport report = [](const std::string& message) {
        std::cerr << "velmar-signal: " << TerminalSafe(message) << '\n';
    };
    Transmission base;
    base.time = std::chrono::system_clock::now();
    base.frame = AssembleFrame(parameters.Panel()).frame;
    base.device = device;
    base.levelDb = levelDb;
    PlayLog log(base);
    // Before any thread starts, so every thread has the signals blocked.
    ReleaseOnTermination onTermination(report, [&log](const std::string& name, const std::string& message) {
        log.Ended("aborted", name + ": " + message);
    });
    const WrittenOutput written = WriteOutput(parameters, signal, ".", 1);
    std::unique_ptr<Ptt> ptt;
    try {
        ptt = OpenPtt(pttSettings);
    } catch (const PttError& e) {
        log.Ended("refused", e.what());
        throw;
    }
    onTermination.Watch(ptt.get());
    AlsaOutput alsa(device);
    LevelOutput output(alsa, levelDb);
    SteadyClock clock;
    // The watchdog has released the transmitter (or says it could not): the output or the rig hangs, and nothing may
    // play unkeyed after it.
    const PttReport watchdogReport = [report, &log](const std::string& message) {
        report(message);
        log.Ended("watchdog", message);
        std::_Exit(kExitIoError);
    };
    try {
        PlayKeyed(output, written.signal, *ptt, clock, times, watchdogReport);
    } catch (const ReleaseError& e) {
        onTermination.Watch(nullptr);
        log.Played(Tr("the transmitter was not released: ") + std::string(e.what()));
        std::cerr << "velmar-signal: " << Tr("the signal was sent; the transmitter was not released: ")
                  << TerminalSafe(e.what()) << '\n';
        return kExitIoError;
    } catch (const PttError& e) {
        onTermination.Watch(nullptr);
        log.Ended("refused", e.what());
        throw;
    } catch (const std::exception& e) {
        onTermination.Watch(nullptr);
        log.Ended("failed", e.what());
        throw;
    }
    onTermination.Watch(nullptr);
    log.Played();
    return 0;
}

// Plays the 615 Hz test tone at the level, to set the transmitter's input with.
int RunTone(const SoundOptions& sound, const std::string& secondsText) {
    const double levelDb = sound.LevelDb();
    const std::int32_t seconds = WholeNumberOption("seconds", secondsText, 1, 60);
    AlsaOutput alsa(sound.Device());
    LevelOutput output(alsa, levelDb);
    output.Play(TestToneSamples(static_cast<std::uint32_t>(seconds) * 1000));
    return 0;
}

// One device a line: the name to give --device, a tab, its description.
int RunDevices(bool capture) {
    std::string serverProblem;
    for (const SoundDevice& device :
         ListSoundDevices(capture ? SoundDirection::Capture : SoundDirection::Playback, &serverProblem)) {
        std::cout << device.name << '\t' << device.description << '\n';
    }
    if (!serverProblem.empty()) {
        std::cerr << "velmar-signal: " << Tr("the sound server's devices are not listed: ")
                  << TerminalSafe(serverProblem) << '\n';
    }
    return 0;
}

// decode, and with --expect or --save-set the comparison with a set or the saving of one. The set to expect is read
// first, so a set that cannot be read ends the command before any decoding.
int RunDecodeWithSets(const std::vector<std::string>& files, bool json, const std::string& saveSet,
                      const std::string& expect) {
    std::optional<ParameterSet> expected;
    if (!expect.empty()) {
        expected = ReadParameterSet(expect);
    }
    DecodedRecordings recordings;
    int code = RunDecode(files, json, std::cout, std::cerr,
                         [&recordings](const std::string& file, const std::vector<DecodedFrame>& frames) {
                             recordings.Add(file, frames);
                         });
    std::cout.flush();
    if (expected && (code == 0 || code == kExitCheckBad)) {
        code = recordings.Compare(*expected, std::cerr);
    }
    if (!saveSet.empty()) {
        const int saved = recordings.SaveFirstGood(saveSet, std::cerr);
        code = code == 0 ? saved : code;
    }
    return code;
}

} // namespace

int main(int argc, char** argv) {
    SpeakUsersLanguage();
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv, std::cout, std::cerr);
    if (!parsed.commandLine) {
        return parsed.exitCode;
    }
    const CommandLine& line = *parsed.commandLine;
    try {
        switch (line.command) {
        case Command::Frame:
            return RunFrame(line.parameters, line.listings);
        case Command::Generate:
            return RunGenerate(line.parameters, line.signal, line.dir, line.outputs);
        case Command::Play:
            return RunPlay(line.parameters, line.signal, line.ptt, line.sound);
        case Command::Tone:
            return RunTone(line.sound, line.toneSeconds);
        case Command::Devices:
            return RunDevices(line.capture);
        case Command::Decode:
            return RunDecodeWithSets(line.decodeFiles, line.decodeJson, line.decodeSaveSet, line.decodeExpect);
        case Command::Listen: {
            ListenSettings listen = line.listen;
            listen.levelOnTerminal = isatty(STDERR_FILENO) == 1;
            return RunListen(listen, std::cout, std::cerr);
        }
        }
    } catch (const UsageError& e) {
        std::cerr << "velmar-signal: " << e.what() << '\n';
        return kExitUsage;
    } catch (const ParameterSetError& e) {
        std::cerr << "velmar-signal: " << ParameterSetMessage(e) << '\n';
        return kExitUsage;
    } catch (const FileError& e) {
        std::cerr << "velmar-signal: " << e.what() << '\n';
        return kExitIoError;
    } catch (const WaveFormatError& e) {
        std::cerr << "velmar-signal: " << e.what() << '\n';
        return kExitIoError;
    } catch (const SoundError& e) {
        std::cerr << "velmar-signal: " << TerminalSafe(e.what()) << '\n';
        return kExitIoError;
    } catch (const PttError& e) {
        std::cerr << "velmar-signal: " << TerminalSafe(e.what()) << Tr("; the signal was not sent") << '\n';
        return kExitIoError;
    }
    return kExitUsage;
}
