// Comparing decoded frames with a parameter set parameter by parameter, and saving a decoded frame as a set.
#include "set_check.hpp"

#include "file_error.hpp"
#include "frame_fields.hpp"
#include "text_escape.hpp"

#include <cstdio>
#include <ostream>
#include <span>

namespace velmar::cli {

namespace {

std::string Seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// A parameter as the panel shows it: "1750 hertz", "2.5 seconds", or "off".
std::string PanelText(const ParameterReading& reading) {
    if (!reading.enabled) {
        return "off";
    }
    char number[32];
    std::snprintf(number, sizeof number, reading.info->number >= 10 ? "%.1f" : "%.0f", reading.panelValue);
    return std::string(number) + " " + std::string(reading.info->unit);
}

Frame FrameOfPanel(const PanelValues& panel) {
    TransmitArray bytes = InitialTransmitArray();
    AssembleFrame(bytes, panel);
    return FrameOf(bytes);
}

} // namespace

void DecodedRecordings::Add(const std::string& file, const std::vector<DecodedFrame>& frames) {
    recordings_.push_back({file, frames});
}

int DecodedRecordings::Compare(const ParameterSet& expected, std::ostream& err) const {
    const Frame want = FrameOfPanel(expected.panel);
    const auto wantReadings = ReadParameters(want);
    bool anyFrame = false;
    bool allEqual = true;
    for (const Recording& recording : recordings_) {
        for (std::size_t i = 0; i < recording.frames.size(); ++i) {
            anyFrame = true;
            const DecodedFrame& frame = recording.frames[i];
            if (frame.bytes == want) {
                continue;
            }
            allEqual = false;
            const std::string where = TerminalSafe(recording.file) + ": frame " + std::to_string(i + 1) + " at " +
                                      Seconds(frame.time) + " s: ";
            if (!frame.checkGood) {
                err << where << "check code BAD: the frame was not received intact\n";
            }
            if (frame.bytes[0] != want[0] || frame.bytes[1] != want[1]) {
                err << where << "starts with " << HexLine(std::span(frame.bytes).first(2)) << ", the set's frame with "
                    << HexLine(std::span(want).first(2)) << '\n';
            }
            const auto got = ReadParameters(frame.bytes);
            for (std::size_t p = 0; p < got.size(); ++p) {
                if (got[p].stored != wantReadings[p].stored) {
                    const ParameterInfo& info = *got[p].info;
                    err << where << "group " << info.group << " " << info.option << " is " << PanelText(got[p])
                        << ", the set has " << PanelText(wantReadings[p]) << '\n';
                }
            }
        }
    }
    return anyFrame && allEqual ? 0 : kExitDiffers;
}

int DecodedRecordings::SaveFirstGood(const std::filesystem::path& path, std::ostream& err) const {
    for (const Recording& recording : recordings_) {
        for (const DecodedFrame& frame : recording.frames) {
            if (!frame.checkGood) {
                continue;
            }
            ParameterSet set;
            try {
                set.panel = PanelOfFrame(frame.bytes);
            } catch (const FrameNotAPanelError& error) {
                err << "velmar-signal: " << TerminalSafe(recording.file) << ": frame at " << Seconds(frame.time)
                    << " s: no parameter set written to \"" << path.string() << "\": " << error.what() << '\n';
                return kExitNotASetFrame;
            }
            // The recording's own name, without a folder or control characters: the comment stays a valid one.
            std::string name = std::filesystem::path(recording.file).filename().string();
            for (char& c : name) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    c = '?';
                }
            }
            set.comment = "decoded from " + name + ", frame at " + Seconds(frame.time) + " s";
            try {
                WriteParameterSet(path, set);
            } catch (const FileError& error) {
                err << "velmar-signal: " << error.what() << '\n';
                return 1;
            }
            return 0;
        }
    }
    err << "velmar-signal: no frame with a good check code: no parameter set written to \"" << path.string() << "\"\n";
    return 1;
}

} // namespace velmar::cli
