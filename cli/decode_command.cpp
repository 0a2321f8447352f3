// Decoding recordings: read, demodulate, and print each frame with its parameters and quality.
#include "decode_command.hpp"

#include "audio_file_reader.hpp"
#include "demodulator.hpp"
#include "file_error.hpp"
#include "frame.hpp"
#include "frame_fields.hpp"

#include <cstdio>
#include <ostream>

namespace velmar::cli {

namespace {

constexpr int kExitIoError = 1;

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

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

void PrintText(const std::string& file, int index, const DecodedFrame& frame, std::ostream& out) {
    out << file << ": frame " << index << " at " << Fixed(frame.time, 3) << " s (data from " << Fixed(frame.dataTime, 3)
        << " s), check code " << (frame.checkGood ? "good" : "BAD") << '\n'
        << HexLine(frame.bytes) << '\n'
        << "  quality: Es/N0 " << Fixed(frame.esN0Db, 1) << " dB (estimated), sender's clock "
        << Fixed(frame.rateFactor, 4) << " x nominal, " << RepairText(frame) << '\n';
    for (const ParameterReading& reading : ReadParameters(frame.bytes)) {
        const ParameterInfo& info = *reading.info;
        std::string line = "  group " + std::to_string(info.group) + (info.group < 10 ? "  " : " ");
        std::string meaning(info.meaning);
        meaning.resize(std::max<std::size_t>(meaning.size(), 44), ' ');
        line += meaning;
        if (!reading.enabled) {
            line += "off";
        } else {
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

void PrintJson(const std::string& file, const DecodedFrame& frame, std::ostream& out) {
    out << "{\"file\":" << JsonString(file) << ",\"time\":" << Fixed(frame.time, 4)
        << ",\"data_time\":" << Fixed(frame.dataTime, 4) << ",\"bytes\":\"" << HexLine(frame.bytes)
        << "\",\"check_code\":\"" << (frame.checkGood ? "good" : "bad") << "\",\"es_n0_db\":" << Fixed(frame.esN0Db, 2)
        << ",\"clock_ratio\":" << Fixed(frame.rateFactor, 6) << ",\"repaired_symbols\":" << frame.repairedSymbols
        << ",\"candidates_tried\":" << frame.candidatesTried << ",\"parameters\":[";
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

// The outcome of one file, ordered from best to worst.
enum class Outcome { Good = 0, CheckBad = 1, NoFrame = 2, Unreadable = 3 };

Outcome DecodeFile(const std::string& file, bool json, std::ostream& out, std::ostream& err) {
    std::vector<DecodedFrame> frames;
    try {
        AudioFileReader reader{std::filesystem::path(file)};
        Demodulator demodulator;
        std::vector<float> samples;
        while (reader.Read(samples)) {
            demodulator.Push(samples);
        }
        demodulator.Finish();
        frames = demodulator.TakeFrames();
    } catch (const FileError& e) {
        err << "velmar-signal: " << e.what() << '\n';
        return Outcome::Unreadable;
    }
    if (frames.empty()) {
        err << "velmar-signal: " << file << ": no transmission found\n";
        return Outcome::NoFrame;
    }
    bool anyGood = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (json) {
            PrintJson(file, frames[i], out);
        } else {
            if (i > 0) {
                out << '\n';
            }
            PrintText(file, static_cast<int>(i + 1), frames[i], out);
        }
        anyGood = anyGood || frames[i].checkGood;
    }
    return anyGood ? Outcome::Good : Outcome::CheckBad;
}

} // namespace

int RunDecode(const std::vector<std::string>& files, bool json, std::ostream& out, std::ostream& err) {
    Outcome worst = Outcome::Good;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!json && i > 0) {
            out << '\n';
        }
        worst = std::max(worst, DecodeFile(files[i], json, out, err));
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
    return kExitIoError;
}

} // namespace velmar::cli
