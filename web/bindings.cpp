// The core and the receiver as seen from the page's JavaScript: plain values in, plain values out.
#include "demodulator.hpp"
#include "frame.hpp"
#include "frame_fields.hpp"
#include "parameter_set.hpp"
#include "synthesizer.hpp"
#include "wave_file.hpp"

#include <algorithm>
#include <cstddef>
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <string>
#include <vector>

namespace {

using emscripten::val;
using namespace velmar;

// Copies `size` bytes into a new JavaScript Uint8Array. The typed memory view only looks into the
// module's memory, and `set` copies out of it, so the returned array stays valid after the frame,
// wave or text it came from is destroyed.
val Bytes(const std::uint8_t* data, std::size_t size) {
    val array = val::global("Uint8Array").new_(size);
    array.call<void>("set", val(emscripten::typed_memory_view(size, data)));
    return array;
}

// The strings in the same order, one JavaScript array element each, for the listings the page
// shows line by line.
val Lines(const std::vector<std::string>& lines) {
    val array = val::array();
    for (const std::string& line : lines) {
        array.call<void>("push", line);
    }
    return array;
}

// The panel as the page holds it: {values: [12 numbers], gates: [5 booleans]} in the order of kGateGroups.
PanelValues PanelFrom(const val& panel) {
    // Reads exactly as many numbers and gates as PanelValues holds, overwriting every start value.
    // Extra entries in the page's arrays are ignored.
    PanelValues values = PanelValues::StartValues();
    const val numbers = panel["values"];
    for (std::size_t i = 0; i < values.values.size(); ++i) {
        values.values[i] = numbers[i].as<std::int32_t>();
    }
    const val gates = panel["gates"];
    for (std::size_t i = 0; i < values.gates.size(); ++i) {
        values.gates[i] = gates[i].as<bool>();
    }
    return values;
}

// The reverse of PanelFrom, with the same shape, so a panel read from a set can be passed back to
// assemble or make unchanged.
val PanelTo(const PanelValues& panel) {
    val values = val::array();
    for (const std::int32_t value : panel.values) {
        values.call<void>("push", value);
    }
    val gates = val::array();
    for (const bool gate : panel.gates) {
        gates.call<void>("push", gate);
    }
    val result = val::object();
    result.set("values", values);
    result.set("gates", gates);
    return result;
}

// One object per entry of kParameters, in kParameters order. The page builds its fields from these
// rows; the text members are copied into std::string before they are handed over.
val ParameterTable() {
    val table = val::array();
    for (const ParameterInfo& parameter : kParameters) {
        val row = val::object();
        row.set("group", parameter.group);
        row.set("number", parameter.number);
        row.set("frameByte", parameter.frameByte);
        row.set("gate", parameter.gate);
        row.set("min", parameter.minValue);
        row.set("max", parameter.maxValue);
        row.set("increment", parameter.increment);
        row.set("start", parameter.startValue);
        row.set("option", std::string(parameter.option));
        row.set("meaning", std::string(parameter.meaning));
        row.set("unit", std::string(parameter.unit));
        table.call<void>("push", row);
    }
    return table;
}

val GateGroups() {
    val groups = val::array();
    for (const int group : kGateGroups) {
        groups.call<void>("push", group);
    }
    return groups;
}

// A typed value brought into its parameter's range, as the panel does when a field loses the focus.
std::int32_t ClampValue(int number, std::int32_t value) {
    // Parameter numbers start at 1, so number 1 reads kParameters[0]. Number 0 wraps to a huge
    // index and, like any number past the end, makes `at` throw. If a range were 0 to 100, a typed
    // 150 would come back as 100 and -5 as 0.
    const ParameterInfo& parameter = kParameters.at(static_cast<std::size_t>(number - 1));
    return std::clamp(value, parameter.minValue, parameter.maxValue);
}

// Starts each call from a fresh initial transmit array, so nothing carries over between calls. The
// listings are the texts AssembleFrame gives while it builds the frame.
val Assemble(const val& panel) {
    TransmitArray transmitArray = InitialTransmitArray();
    const FrameListings listings = AssembleFrame(transmitArray, PanelFrom(panel));
    const Frame frame = FrameOf(transmitArray);
    val result = val::object();
    result.set("frame", Bytes(frame.data(), frame.size()));
    result.set("hex", HexLine(frame));
    result.set("parameters", Lines(listings.parameters));
    result.set("frameListing", Lines(listings.frame));
    result.set("checkCode", Lines(listings.checkCode));
    return result;
}

// One program run's output: the synthesizer's phase and filter memory run on from output to output.
class Output {
public:
    // The coefficient is set before Synthesize so that this output uses it. The frame is built as
    // in Assemble, but its listings are dropped here.
    val Make(const val& panel, bool filterOn, double alpha) {
        synthesizer_.SetFilterCoefficient(alpha);
        TransmitArray transmitArray = InitialTransmitArray();
        AssembleFrame(transmitArray, PanelFrom(panel));
        const Frame frame = FrameOf(transmitArray);
        const Signal signal = synthesizer_.Synthesize(frame, filterOn);
        const std::vector<std::byte> wave = WaveFileBytes(signal.samples);
        const std::string table = SampleTableText(signal.samples);
        val result = val::object();
        result.set("frame", Bytes(frame.data(), frame.size()));
        // The wave file bytes and the table text both leave as raw bytes. Bytes copies them, so
        // these locals may end with the call.
        result.set("wave", Bytes(reinterpret_cast<const std::uint8_t*>(wave.data()), wave.size()));
        result.set("table", Bytes(reinterpret_cast<const std::uint8_t*>(table.data()), table.size()));
        // The number of samples in this output alone, not a running total.
        result.set("runSamples", static_cast<int>(signal.samples.size()));
        return result;
    }

private:
    Synthesizer synthesizer_;
};

val SetText(const std::string& name, const std::string& comment, const val& panel) {
    // The panel is wrapped with its name and comment into a ParameterSet and written out as text.
    return val(ParameterSetText(ParameterSet{name, comment, PanelFrom(panel)}));
}

// {set: {name, comment, panel}} or {error: {problem, field, found, expected, line, column, message}}.
val ReadSet(const std::string& text, const std::string& fileName) {
    // The result carries exactly one key: `set` when parsing succeeded, `error` when it threw
    // ParameterSetError.
    val result = val::object();
    try {
        const ParameterSet set = ParseParameterSet(text, fileName);
        val read = val::object();
        read.set("name", set.name);
        read.set("comment", set.comment);
        read.set("panel", PanelTo(set.panel));
        result.set("set", read);
    } catch (const ParameterSetError& e) {
        // Indexed by the problem's enumeration value, so this list must keep the order of that
        // enumeration.
        static constexpr const char* kProblems[] = {"TooLarge",  "Syntax",    "NotASet",         "Version",
                                                    "Missing",   "WrongType", "OutOfRange",      "Unknown",
                                                    "Duplicate", "TooLong",   "ControlCharacter"};
        val error = val::object();
        error.set("problem", std::string(kProblems[static_cast<int>(e.problem())]));
        error.set("field", e.field());
        error.set("found", e.found());
        error.set("expected", e.expected());
        error.set("line", e.line());
        error.set("column", e.column());
        error.set("message", std::string(e.what()));
        result.set("error", error);
    }
    return result;
}

// Re-reads the parameters from the decoded bytes, one row per reading. A check code that failed is
// still reported, with `checkGood` false.
val FrameReport(const DecodedFrame& decoded) {
    val frame = val::object();
    frame.set("time", decoded.time);
    frame.set("dataTime", decoded.dataTime);
    frame.set("bytes", Bytes(decoded.bytes.data(), decoded.bytes.size()));
    frame.set("hex", HexLine(decoded.bytes));
    frame.set("checkGood", decoded.checkGood);
    frame.set("esN0Db", decoded.esN0Db);
    frame.set("rateFactor", decoded.rateFactor);
    frame.set("symbolsReceived", decoded.symbolsReceived);
    val readings = val::array();
    for (const ParameterReading& reading : ReadParameters(decoded.bytes)) {
        val row = val::object();
        row.set("number", reading.info->number);
        // The stored value goes out as an int.
        row.set("stored", int{reading.stored});
        row.set("enabled", reading.enabled);
        row.set("value", reading.panelValue);
        row.set("inRange", reading.inRange);
        row.set("physical", reading.physical);
        readings.call<void>("push", row);
    }
    frame.set("parameters", readings);
    return frame;
}

std::vector<float> Floats(const val& samples) {
    // Copies the JavaScript array or typed array into a new vector of floats.
    return emscripten::convertJSArrayToNumberVector<float>(samples);
}

// The streaming decoder over one or more channels at 16000 samples per second.
class Decoder {
public:
    // A channel count below 1 still gives a one-channel demodulator.
    explicit Decoder(int channels) : demodulator_(std::max(channels, 1)) {}

    // channels: an array of Float32Array, one per channel, all of one length.
    void Push(const val& channels) {
        std::vector<std::vector<float>> pieces;
        // Each channel is copied into its own vector, in array order. All channels then go to the
        // demodulator in one call.
        const int count = channels["length"].as<int>();
        for (int i = 0; i < count; ++i) {
            pieces.push_back(Floats(channels[i]));
        }
        demodulator_.Push(pieces);
    }
    void Finish() { demodulator_.Finish(); }
    // Each frame the demodulator hands over is converted by FrameReport, in the order it returns
    // them.
    val TakeFrames() {
        val frames = val::array();
        for (const DecodedFrame& decoded : demodulator_.TakeFrames()) {
            frames.call<void>("push", FrameReport(decoded));
        }
        return frames;
    }

private:
    MultiChannelDemodulator demodulator_;
};

} // namespace

// Registers the JavaScript names. Output and Decoder are classes because they keep state between
// calls; the page creates them with `new` and, as embind requires, frees them with `delete()`.
EMSCRIPTEN_BINDINGS(velmar) {
    emscripten::function("parameterTable", &ParameterTable);
    emscripten::function("gateGroups", &GateGroups);
    emscripten::function("clampValue", &ClampValue);
    emscripten::function("assemble", &Assemble);
    emscripten::function("setText", &SetText);
    emscripten::function("readSet", &ReadSet);
    emscripten::constant("sampleRate", kSampleRate);
    emscripten::constant("amplitude", kAmplitude);
    emscripten::constant("startFilterCoefficient", kStartFilterCoefficient);
    emscripten::class_<Output>("Output").constructor<>().function("make", &Output::Make);
    emscripten::class_<Decoder>("Decoder")
        .constructor<int>()
        .function("push", &Decoder::Push)
        .function("finish", &Decoder::Finish)
        .function("takeFrames", &Decoder::TakeFrames);
}
