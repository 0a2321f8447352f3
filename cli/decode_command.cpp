// Decoding recordings: read, demodulate, and print each frame with its parameters and quality.
#include "decode_command.hpp"

#include "audio_file_reader.hpp"
#include "demodulator.hpp"
#include "file_error.hpp"
#include "frame.hpp"
#include "frame_fields.hpp"
#include "message_language.hpp"
#include "text_escape.hpp"

#include <cstdio>
#include <memory>
#include <ostream>

namespace velmar::cli {

namespace {

// Exit code for a file that cannot be read. It is the worst outcome, so RunDecode returns it
// whenever any file throws FileError.
constexpr int kExitIoError = 1;

// Rounds with printf's fixed notation, for example Fixed(2.71828, 3) gives "2.718". snprintf
// truncates rather than overrunning the 64-byte buffer.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// No candidates tried means the check code either passed as received or no repair was attempted.
// Otherwise checkGood says whether one of the tried sequences made it pass.
std::string RepairText(const DecodedFrame& frame) {
    if (frame.candidatesTried == 0) {
        return frame.checkGood ? "no repair needed" : "no repair tried (signal too weak)";
    }
    if (frame.checkGood) {
        return "repaired: " + std::to_string(frame.repairedSymbols) + " symbols changed, " +
               std::to_string(frame.candidatesTried) + " other sequences tried";
    }
    return "not repaired: " + std::to_string(frame.candidatesTried) + " other sequences tried";
}

// A frame is cut when the input ended before all kSymbolCount symbols arrived. Its check code and
// parameters are then not available, so both printers skip them.
bool Cut(const DecodedFrame& frame) {
    return frame.symbolsReceived < kSymbolCount;
}

// The bytes as `frame` prints them; those a cut recording did not deliver whole as "--".
std::string BytesText(const DecodedFrame& frame) {
    if (!Cut(frame)) {
        return HexLine(frame.bytes);
    }
    const std::string all = HexLine(frame.bytes);
    std::string text;
    // Counts eight symbols to a byte, and a negative count is clamped to zero. For example, 20
    // symbols received gives 2 whole bytes, and every later byte shows as "--".
    const auto whole = static_cast<std::size_t>(std::max(frame.symbolsReceived, 0) / 8);
    for (std::size_t i = 0; i < frame.bytes.size(); ++i) {
        text += i == 0 ? "" : " ";
        // Takes two characters at offset 3*i, so it relies on HexLine writing each byte as two
        // characters followed by one separator.
        text += i < whole ? all.substr(3 * i, 2) : "--";
    }
    return text;
}

} // namespace

// Prints a header line, then the bytes and quality. A cut frame stops after its clock ratio; a
// whole frame continues with one line per parameter that ReadParameters returns.
void PrintFrameText(const std::string& source, int index, const DecodedFrame& frame, std::ostream& out) {
    out << TerminalSafe(source) << ": frame " << index << " at " << Fixed(frame.time, 3) << " s (data from "
        << Fixed(frame.dataTime, 3) << " s), ";
    if (Cut(frame)) {
        out << "cut off after " << frame.symbolsReceived << " of " << kSymbolCount << " symbols, check code missing\n"
            << BytesText(frame) << '\n'
            << "  quality: sender's clock " << Fixed(frame.rateFactor, 4) << " x nominal; the parameters need the "
            << "whole frame\n";
        return;
    }
    out << "check code " << (frame.checkGood ? "good" : "BAD") << '\n'
        << HexLine(frame.bytes) << '\n'
        << "  quality: Es/N0 " << Fixed(frame.esN0Db, 1) << " dB (estimated), sender's clock "
        << Fixed(frame.rateFactor, 4) << " x nominal, " << RepairText(frame)
        << (frame.echoesCancelled ? ", echoes taken away" : "") << '\n';
    for (const ParameterReading& reading : ReadParameters(frame.bytes)) {
        const ParameterInfo& info = *reading.info;
        // One-digit groups get an extra space so the meanings line up, as in "group 7  " and
        // "group 12 ".
        std::string line = "  group " + std::to_string(info.group) + (info.group < 10 ? "  " : " ");
        std::string meaning(info.meaning);
        // Pads short meanings to a 44-character column. Longer meanings are never shortened,
        // because the size is the larger of the two.
        meaning.resize(std::max<std::size_t>(meaning.size(), 44), ' ');
        line += meaning;
        if (!reading.enabled) {
            line += "off";
        } else {
            // Parameters numbered 10 or above are shown with one decimal, and lower numbers as
            // whole values.
            line += Fixed(reading.panelValue, info.number >= 10 ? 1 : 0) + " " + std::string(info.unit) + " = " +
                    reading.physical + ", enabled";
            if (!reading.inRange) {
                line += " (outside the panel's range " + std::to_string(info.minValue) + ".." +
                        std::to_string(info.maxValue) + ")";
            }
        }
        out << line << '\n';
    }
}

// Writes one JSON object per line. A cut frame gets check_code "missing" and an empty parameters
// array; a disabled parameter gets null for value and physical.
void PrintFrameJson(const std::string& source, const DecodedFrame& frame, std::ostream& out) {
    out << "{\"file\":" << JsonString(source) << ",\"time\":" << Fixed(frame.time, 4)
        << ",\"data_time\":" << Fixed(frame.dataTime, 4) << ",\"bytes\":\"" << BytesText(frame)
        << "\",\"check_code\":\""
        << (Cut(frame)        ? "missing"
            : frame.checkGood ? "good"
                              : "bad")
        << "\",\"symbols_received\":" << frame.symbolsReceived << ",\"es_n0_db\":" << Fixed(frame.esN0Db, 2)
        << ",\"clock_ratio\":" << Fixed(frame.rateFactor, 6) << ",\"repaired_symbols\":" << frame.repairedSymbols
        << ",\"candidates_tried\":" << frame.candidatesTried
        << ",\"echoes_cancelled\":" << (frame.echoesCancelled ? "true" : "false") << ",\"parameters\":[";
    if (Cut(frame)) {
        out << "]}\n";
        return;
    }
    bool first = true;
    for (const ParameterReading& reading : ReadParameters(frame.bytes)) {
        const ParameterInfo& info = *reading.info;
        out << (first ? "" : ",") << "{\"group\":" << info.group << ",\"option\":\"" << info.option
            << "\",\"meaning\":" << JsonString(std::string(info.meaning)) << ",\"stored\":" << int{reading.stored}
            << ",\"enabled\":" << (reading.enabled ? "true" : "false")
            << ",\"value\":" << (reading.enabled ? Fixed(reading.panelValue, info.number >= 10 ? 1 : 0) : "null")
            << ",\"unit\":" << JsonString(std::string(info.unit))
            << ",\"physical\":" << (reading.enabled ? JsonString(reading.physical) : "null")
            << ",\"in_range\":" << (reading.inRange ? "true" : "false") << "}";
        first = false;
    }
    out << "]}\n";
}

namespace {

// The outcome of one file, ordered from best to worst.
enum class Outcome { Good = 0, CheckBad = 1, NoFrame = 2, Unreadable = 3 };

// Channels are pushed block by block into one demodulator. Finish runs after the last Push and
// before TakeFrames. Only FileError is caught here; any other exception leaves RunDecode.
Outcome DecodeFile(const std::string& file, bool json, std::ostream& out, std::ostream& err,
                   const DecodedFramesSink& onFrames) {
    std::vector<DecodedFrame> frames;
    try {
        // Every channel is decoded in the one pass (a pipe cannot be read twice); the best of each is reported.
        AudioFileReader reader{std::filesystem::path(file)};
        MultiChannelDemodulator demodulator(reader.Channels());
        std::vector<std::vector<float>> channels;
        while (reader.Read(channels)) {
            demodulator.Push(channels);
        }
        demodulator.Finish();
        frames = demodulator.TakeFrames();
    } catch (const FileError& e) {
        err << "velmar-signal: " << TerminalSafe(e.what()) << '\n';
        return Outcome::Unreadable;
    }
    // The sink runs before anything is printed, and it gets an empty list for a file without a
    // transmission. Unreadable files never reach it.
    if (onFrames) {
        onFrames(file, frames);
    }
    if (frames.empty()) {
        err << "velmar-signal: " << Fill(Tr("{1}: no transmission found"), {TerminalSafe(file)}) << '\n';
        return Outcome::NoFrame;
    }
    bool anyGood = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (json) {
            PrintFrameJson(file, frames[i], out);
        } else {
            if (i > 0) {
                out << '\n';
            }
            PrintFrameText(file, static_cast<int>(i + 1), frames[i], out);
        }
        // One good frame is enough to make the whole file Good, even when its other frames fail
        // the check.
        anyGood = anyGood || frames[i].checkGood;
    }
    return anyGood ? Outcome::Good : Outcome::CheckBad;
}

} // namespace

int RunDecode(const std::vector<std::string>& files, bool json, std::ostream& out, std::ostream& err,
              const DecodedFramesSink& onFrames) {
    // The worst outcome is kept with std::max, which relies on the enum's order. For example,
    // files giving Good, NoFrame and CheckBad leave NoFrame, so the exit code is 4. An empty list
    // returns 0.
    Outcome worst = Outcome::Good;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Blank lines separate files only in text mode, so JSON output stays one object per line.
        if (!json && i > 0) {
            out << '\n';
        }
        worst = std::max(worst, DecodeFile(files[i], json, out, err, onFrames));
        // Flushing after each file writes its report before the next file is decoded.
        out.flush();
    }
    switch (worst) {
    case Outcome::Good:
        return 0;
    case Outcome::CheckBad:
        return kExitCheckBad;
    case Outcome::NoFrame:
        return kExitNoFrame;
    case Outcome::Unreadable:
        return kExitIoError;
    }
    // Reached only for a value outside the four enumerators.
    return kExitIoError;
}

} // namespace velmar::cli
