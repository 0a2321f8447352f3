// Comparing decoded frames with a parameter set parameter by parameter, and saving a decoded frame as a set.
#include "set_check.hpp"

#include "file_error.hpp"
#include "frame_fields.hpp"
#include "message_language.hpp"
#include "text_escape.hpp"

#include <cstdio>
#include <ostream>
#include <span>

namespace velmar::cli {

namespace {

std::string Seconds(double value) {
    char text[32];
    // Three decimals with a point, since LC_NUMERIC stays in the C locale: 2.5 becomes "2.500"
    // whatever the user's language. The 32-byte buffer truncates rather than overflows.
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// A parameter as the panel shows it: "1750 hertz", "2.5 seconds", or "off".
std::string PanelText(const ParameterReading& reading) {
    // A gated parameter whose box is unticked shows "off" whatever value it stores.
    if (!reading.enabled) {
        return "off";
    }
    char number[32];
    // Parameters numbered 10 and up print one decimal, the others none: 1750.0 prints as "1750"
    // below 10 and as "1750.0" from 10 up.
    std::snprintf(number, sizeof number, reading.info->number >= 10 ? "%.1f" : "%.0f", reading.panelValue);
    return std::string(number) + " " + std::string(reading.info->unit);
}

Frame FrameOfPanel(const PanelValues& panel) {
    // The frame is assembled exactly as frame and generate do, so a set and a decoded frame can be
    // compared byte for byte.
    TransmitArray bytes = InitialTransmitArray();
    AssembleFrame(bytes, panel);
    return FrameOf(bytes);
}

} // namespace

void DecodedRecordings::Add(const std::string& file, const std::vector<DecodedFrame>& frames) {
    recordings_.push_back({file, frames});
}

int DecodedRecordings::Compare(const ParameterSet& expected, std::ostream& err) const {
    // The set's frame and its readings are built once and shared by every decoded frame.
    const Frame want = FrameOfPanel(expected.panel);
    const auto wantReadings = ReadParameters(want);
    bool anyFrame = false;
    bool allEqual = true;
    for (const Recording& recording : recordings_) {
        for (std::size_t i = 0; i < recording.frames.size(); ++i) {
            anyFrame = true;
            const DecodedFrame& frame = recording.frames[i];
            // Frames are compared whole first; only a frame that differs anywhere is explained
            // line by line, each line prefixed with the file, the frame's 1-based number and its
            // time.
            if (frame.bytes == want) {
                continue;
            }
            allEqual = false;
            const std::string where = Fill(Tr("{1}: frame {2} at {3} s: "),
                                           {TerminalSafe(recording.file), std::to_string(i + 1), Seconds(frame.time)});
            if (!frame.checkGood) {
                err << where << Tr("check code BAD: the frame was not received intact") << '\n';
            }
            // A difference in the first two bytes gets its own line, both starts shown in hex.
            if (frame.bytes[0] != want[0] || frame.bytes[1] != want[1]) {
                err << where
                    << Fill(Tr("starts with {1}, the set's frame with {2}"),
                            {HexLine(std::span(frame.bytes).first(2)), HexLine(std::span(want).first(2))})
                    << '\n';
            }
            const auto got = ReadParameters(frame.bytes);
            for (std::size_t p = 0; p < got.size(); ++p) {
                // Parameters are compared by their stored values, not by their panel text, so two
                // values that print alike but are stored differently are still reported.
                if (got[p].stored != wantReadings[p].stored) {
                    const ParameterInfo& info = *got[p].info;
                    err << where
                        << Fill(
                               Tr("group {1} {2} is {3}, the set has {4}"),
                               {std::to_string(info.group), info.option, PanelText(got[p]), PanelText(wantReadings[p])})
                        << '\n';
                }
            }
        }
    }
    // Recordings with no frames at all give kExitDiffers too: 0 means at least one frame was
    // decoded and every frame equals the set's.
    return anyFrame && allEqual ? 0 : kExitDiffers;
}

std::string ParameterSetMessage(const ParameterSetError& error) {
    using Problem = ParameterSetError::Problem;
    const std::string& found = error.found();
    const std::string& expected = error.expected();
    const std::string& field = error.field();
    std::string reason;
    // The meaning of found, expected and field depends on the problem: for TooLarge, found is the
    // file's size and expected the limit; for Version, expected is the version this program reads.
    switch (error.problem()) {
    case Problem::TooLarge:
        reason = Fill(Tr("it has {1} bytes, more than the {2} that any set can have"), {found, expected});
        break;
    case Problem::Syntax:
        reason = Fill(Tr("it is not JSON: line {1}, column {2}: {3}"),
                      {std::to_string(error.line()), std::to_string(error.column()), found});
        break;
    case Problem::NotASet:
        reason = Fill(Tr("it lacks \"format\": \"{1}\""), {kParameterSetFormat});
        break;
    case Problem::Version:
        reason = Fill(Tr("field \"{1}\" is {2}, this program reads version {3}"), {field, found, expected});
        break;
    case Problem::Missing:
        reason = Fill(Tr("field \"{1}\" is missing"), {field});
        break;
    case Problem::WrongType: {
        // The kinds of value as the set's reader names them.
        static constexpr const char* kKinds[] = {TrLater("a whole number"), TrLater("true or false"),
                                                 TrLater("a text in double quotes"), TrLater("an object")};
        // The kinds are marked with TrLater so they stay English for matching against expected and
        // are translated only on a match; a kind not in the list is shown as given.
        std::string kind = expected;
        for (const char* known : kKinds) {
            if (expected == known) {
                kind = Tr(known);
            }
        }
        reason = Fill(Tr("field \"{1}\" is {2}, expected {3}"), {field, found, kind});
        break;
    }
    case Problem::OutOfRange:
        reason = Fill(Tr("field \"{1}\" is {2}, outside {3}"), {field, found, expected});
        break;
    case Problem::Unknown:
        reason =
            Fill(Tr("field \"{1}\" is not part of a version {2} set"), {field, std::to_string(kParameterSetVersion)});
        break;
    case Problem::Duplicate:
        reason = Fill(Tr("field \"{1}\" appears more than once"), {field});
        break;
    case Problem::TooLong:
        reason = Fill(Tr("field \"{1}\" is longer than {2} characters"), {field, expected});
        break;
    case Problem::ControlCharacter:
        reason = Fill(Tr("field \"{1}\" holds a control character"), {field});
        break;
    }
    return Fill(Tr("\"{1}\" is not a parameter set: {2}"), {error.path().string(), reason});
}

int DecodedRecordings::SaveFirstGood(const std::filesystem::path& path, std::ostream& err) const {
    // Only the first frame with a good check code is saved, searching recordings in the order they
    // were added; frames with bad check codes are skipped.
    for (const Recording& recording : recordings_) {
        for (const DecodedFrame& frame : recording.frames) {
            if (!frame.checkGood) {
                continue;
            }
            ParameterSet set;
            try {
                set.panel = PanelOfFrame(frame.bytes);
            } catch (const FrameNotAPanelError& error) {
                err << "velmar-signal: "
                    << Fill(Tr("{1}: frame at {2} s: no parameter set written to \"{3}\": {4}"),
                            {TerminalSafe(recording.file), Seconds(frame.time), path.string(), error.what()})
                    << '\n';
                // A good frame that is not a panel ends the search here instead of trying the next
                // good frame.
                return kExitNotASetFrame;
            }
            // The recording's own name, without a folder or control characters: the comment stays a valid one.
            std::string name = std::filesystem::path(recording.file).filename().string();
            for (char& c : name) {
                // Control characters and DEL become '?', so a file name holding a newline cannot
                // split the comment.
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
    // Reached when no recording holds a frame with a good check code, including when nothing was
    // decoded; nothing is written and the result is 1.
    err << "velmar-signal: "
        << Fill(Tr("no frame with a good check code: no parameter set written to \"{1}\""), {path.string()}) << '\n';
    return 1;
}

} // namespace velmar::cli
