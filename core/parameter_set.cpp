// Writing a parameter set as JSON and reading one back, refusing anything that is not exactly a set.
#include "parameter_set.hpp"

#include "file_error.hpp"
#include "frame_fields.hpp"
#include "json_document.hpp"
#include "output_file.hpp"
#include "regular_file.hpp"

#include <algorithm>
#include <charconv>

namespace velmar {

namespace {

using Problem = ParameterSetError::Problem;
using Kind = JsonValue::Kind;

// If the absolute path cannot be formed, the error is ignored and an empty path comes back, so the
// path is shown as given. Otherwise lexically_normal drops "." and ".." steps by text alone.
std::filesystem::path Absolute(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return absolute.empty() ? path : absolute.lexically_normal();
}

// The meaning of found and expected depends on the problem: a byte count and the limit for
// TooLarge, the parser's words for Syntax, the shown value and the allowed range for OutOfRange.
// Line and column are used only for Syntax.
std::string Describe(const std::filesystem::path& path, Problem problem, const std::string& field,
                     const std::string& found, const std::string& expected, int line, int column) {
    std::string text = "\"" + path.string() + "\" is not a parameter set: ";
    const std::string quoted = "field \"" + field + "\"";
    switch (problem) {
    case Problem::TooLarge:
        return text + "it has " + found + " bytes, more than the " + expected + " that any set can have";
    case Problem::Syntax:
        return text + "it is not JSON: line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
               found;
    case Problem::NotASet:
        return text + "it lacks \"format\": \"" + std::string(kParameterSetFormat) + "\"";
    case Problem::Version:
        return text + quoted + " is " + found + ", this program reads version " + expected;
    case Problem::Missing:
        return text + quoted + " is missing";
    case Problem::WrongType:
        return text + quoted + " is " + found + ", expected " + expected;
    case Problem::OutOfRange:
        return text + quoted + " is " + found + ", outside " + expected;
    case Problem::Unknown:
        return text + quoted + " is not part of a version " + std::to_string(kParameterSetVersion) + " set";
    case Problem::Duplicate:
        return text + quoted + " appears more than once";
    case Problem::TooLong:
        return text + quoted + " is longer than " + expected + " characters";
    case Problem::ControlCharacter:
        return text + quoted + " holds a control character";
    }
    return text + quoted;
}

// A value as written, short enough for a message.
std::string Shown(const JsonValue& value) {
    switch (value.kind) {
    case Kind::Null:
        return "null";
    case Kind::Boolean:
        return value.boolean ? "true" : "false";
    case Kind::Number:
        // Numbers keep their literal text, cut after 24 characters so a very long literal does not
        // flood the message.
        return value.text.size() > 24 ? value.text.substr(0, 24) + "..." : value.text;
    case Kind::String: {
        std::string shown;
        std::size_t characters = 0;
        for (const char c : value.text) {
            const bool lead = (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
            // Characters are counted at UTF-8 lead bytes, so a 30-character text shows its first
            // 24 characters and then "..." without splitting a multi-byte character.
            if (lead && ++characters > 24) {
                return "\"" + shown + "...\"";
            }
            // Control bytes become spaces so the message stays on one line.
            shown += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
        return "\"" + shown + "\"";
    }
    case Kind::Array:
        return "a list";
    case Kind::Object:
        return "an object";
    }
    return "a value";
}

// Counts UTF-8 lead bytes, meaning every byte not of the form 10xxxxxx, so "é" in two bytes counts
// as one character.
std::size_t Characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

// Turns a tree from ParseJson into checked fields, throwing ParameterSetError with the file's path
// at the first fault.
class SetReader {
public:
    explicit SetReader(const std::filesystem::path& path) : path_(path) {}

    [[noreturn]] void Fail(Problem problem, const std::string& field, const std::string& found = {},
                           const std::string& expected = {}) const {
        throw ParameterSetError(path_, problem, field, found, expected);
    }

    // The object's members by name, refusing names given twice and names outside the allowed list.
    template <typename Names>
    std::vector<const JsonValue*> Members(const JsonValue& object, const std::string& prefix,
                                          const Names& names) const {
        // The result is parallel to names, not to the object's members: slot i holds the value for
        // names[i], or null when it was not written.
        std::vector<const JsonValue*> found(std::size(names), nullptr);
        for (std::size_t member = 0; member < object.names.size(); ++member) {
            const std::string& name = object.names[member];
            const JsonValue& value = object.items[member];
            const auto at = std::find(std::begin(names), std::end(names), name);
            if (at == std::end(names)) {
                // Members are judged in written order, so the first unknown or repeated name is
                // the one reported. The JSON tree keeps repeated names, so repeats are caught only
                // here.
                Fail(Problem::Unknown, prefix + name);
            }
            const auto index = static_cast<std::size_t>(at - std::begin(names));
            if (found[index] != nullptr) {
                Fail(Problem::Duplicate, prefix + name);
            }
            found[index] = &value;
        }
        return found;
    }

    const JsonValue& Required(const JsonValue* value, const std::string& field, Kind kind,
                              std::string_view expected) const {
        // A missing field and a field of the wrong kind are told apart; the wrong value is shown
        // as written.
        if (value == nullptr) {
            Fail(Problem::Missing, field);
        }
        if (value->kind != kind) {
            Fail(Problem::WrongType, field, Shown(*value), std::string(expected));
        }
        return *value;
    }

    std::int64_t WholeNumber(const JsonValue* value, const std::string& field, std::int64_t minValue,
                             std::int64_t maxValue) const {
        const JsonValue& number = Required(value, field, Kind::Number, "a whole number");
        // A literal with a point or an exponent is refused even when whole, so 2.0 and 2e0 are not
        // taken for 2.
        if (number.text.find_first_of(".eE") != std::string::npos) {
            Fail(Problem::WrongType, field, Shown(number), "a whole number");
        }
        std::int64_t result = 0;
        const char* last = number.text.data() + number.text.size();
        const auto [end, error] = std::from_chars(number.text.data(), last, result);
        // from_chars fails on a literal beyond 64 bits, and that is reported as out of range too.
        // For a range 0..255, the value 300 reads "is 300, outside 0..255".
        if (error != std::errc() || end != last || result < minValue || result > maxValue) {
            Fail(Problem::OutOfRange, field, Shown(number), std::to_string(minValue) + ".." + std::to_string(maxValue));
        }
        return result;
    }

    std::string Text(const JsonValue* value, const std::string& field, std::size_t maxCharacters,
                     bool linesAllowed) const {
        // An absent text field is no fault and yields an empty string. The length limit counts
        // characters, not bytes.
        if (value == nullptr) {
            return {};
        }
        const std::string& text = Required(value, field, Kind::String, "a text in double quotes").text;
        if (Characters(text) > maxCharacters) {
            Fail(Problem::TooLong, field, {}, std::to_string(maxCharacters));
        }
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            // Tab and newline pass only where lines are allowed; every other byte below 0x20, and
            // 0x7F, is refused.
            if ((byte < 0x20 && !(linesAllowed && (c == '\n' || c == '\t'))) || byte == 0x7F) {
                Fail(Problem::ControlCharacter, field);
            }
        }
        return text;
    }

private:
    std::filesystem::path path_;
};

std::string JsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            quoted += "\\u00";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// The parameters whose frame byte an enabling check box gates, in frame byte order.
std::vector<const ParameterInfo*> GatedParameters() {
    std::vector<const ParameterInfo*> gated;
    for (const ParameterInfo& parameter : kParameters) {
        // A gate of 0 marks a parameter without an enabling check box.
        if (parameter.gate != 0) {
            gated.push_back(&parameter);
        }
    }
    return gated;
}

} // namespace

// Both the message and the stored path use the absolute, normalized path, so messages name the
// file absolutely even when a relative path was given.
ParameterSetError::ParameterSetError(const std::filesystem::path& path, Problem problem, std::string field,
                                     std::string found, std::string expected, int line, int column)
    : std::runtime_error(Describe(Absolute(path), problem, field, found, expected, line, column)),
      path_(Absolute(path)), problem_(problem), field_(std::move(field)), found_(std::move(found)),
      expected_(std::move(expected)), line_(line), column_(column) {}

std::string ParameterSetText(const ParameterSet& set) {
    std::string text = "{\n";
    text += "    \"format\": " + JsonString(kParameterSetFormat) + ",\n";
    text += "    \"version\": " + std::to_string(kParameterSetVersion) + ",\n";
    text += "    \"name\": " + JsonString(set.name) + ",\n";
    text += "    \"comment\": " + JsonString(set.comment) + ",\n";
    text += "    \"parameters\": {\n";
    for (std::size_t i = 0; i < kParameters.size(); ++i) {
        const ParameterInfo& parameter = kParameters[i];
        // Values are clamped into each parameter's range, so every value written passes the range
        // check that ParseParameterSet applies on reading.
        const std::int32_t value =
            std::clamp(set.panel.Value(parameter.number), parameter.minValue, parameter.maxValue);
        text += "        " + JsonString(parameter.option) + ": " + std::to_string(value) +
                (i + 1 < kParameters.size() ? ",\n" : "\n");
    }
    text += "    },\n";
    text += "    \"enabled\": {\n";
    // Only gated parameters appear under "enabled", in the same relative order as under
    // "parameters".
    const std::vector<const ParameterInfo*> gated = GatedParameters();
    for (std::size_t i = 0; i < gated.size(); ++i) {
        text += "        " + JsonString(gated[i]->option) + ": " + (set.panel.Gate(gated[i]->gate) ? "true" : "false") +
                (i + 1 < gated.size() ? ",\n" : "\n");
    }
    text += "    }\n}\n";
    return text;
}

ParameterSet ParseParameterSet(std::string_view text, const std::filesystem::path& path) {
    // The size limit is checked on the text as given, byte order mark included.
    if (text.size() > kMaxParameterSetBytes) {
        throw ParameterSetError(path, Problem::TooLarge, {}, std::to_string(text.size()),
                                std::to_string(kMaxParameterSetBytes));
    }
    // A byte order mark, as some editors write one, is no fault.
    if (text.starts_with("\xEF\xBB\xBF")) {
        // ParseJson itself refuses a leading byte order mark, so the mark is removed here.
        text.remove_prefix(3);
    }
    JsonValue document;
    try {
        document = ParseJson(text);
    } catch (const JsonSyntaxError& error) {
        // Syntax faults keep the parser's words, line and column; ParameterSetError adds the path.
        throw ParameterSetError(path, Problem::Syntax, {}, error.problem(), {}, error.line(), error.column());
    }
    const SetReader reader(path);
    if (document.kind != Kind::Object) {
        reader.Fail(Problem::NotASet, {});
    }
    // Whether this is a set at all is decided before any other field is judged.
    const auto format = std::find(document.names.begin(), document.names.end(), "format");
    // The first member named format is used; a second one is caught as a duplicate by Members
    // below.
    const JsonValue* formatValue = format == document.names.end()
                                       ? nullptr
                                       : &document.items[static_cast<std::size_t>(format - document.names.begin())];
    if (formatValue == nullptr || formatValue->kind != Kind::String || formatValue->text != kParameterSetFormat) {
        reader.Fail(Problem::NotASet, "format");
    }
    static constexpr std::string_view kTopFields[] = {"format", "version", "name", "comment", "parameters", "enabled"};
    // top follows kTopFields, so top[1] is version, top[2] is name and so on; these indexes must
    // change with any reordering of kTopFields.
    const std::vector<const JsonValue*> top = reader.Members(document, "", kTopFields);
    const JsonValue& version = reader.Required(top[1], "version", Kind::Number, "a whole number");
    // The version is compared as written text, so a literal with a decimal point or an exponent is
    // refused even when it is equal in value.
    if (version.text != std::to_string(kParameterSetVersion)) {
        reader.Fail(Problem::Version, "version", Shown(version), std::to_string(kParameterSetVersion));
    }

    ParameterSet set;
    set.name = reader.Text(top[2], "name", kMaxSetNameCharacters, false);
    set.comment = reader.Text(top[3], "comment", kMaxSetCommentCharacters, true);

    // parameterNames parallels kParameters, so values[i] belongs to kParameters[i].
    std::vector<std::string_view> parameterNames;
    parameterNames.reserve(kParameters.size());
    for (const ParameterInfo& parameter : kParameters) {
        parameterNames.push_back(parameter.option);
    }
    const JsonValue& parameters = reader.Required(top[4], "parameters", Kind::Object, "an object");
    const std::vector<const JsonValue*> values = reader.Members(parameters, "parameters.", parameterNames);
    for (std::size_t i = 0; i < kParameters.size(); ++i) {
        const ParameterInfo& parameter = kParameters[i];
        // Every parameter must be present. WholeNumber bounds it by the parameter's own 32-bit
        // limits, so the narrowing cast keeps the value.
        set.panel.Value(parameter.number) = static_cast<std::int32_t>(reader.WholeNumber(
            values[i], "parameters." + std::string(parameter.option), parameter.minValue, parameter.maxValue));
    }

    const std::vector<const ParameterInfo*> gated = GatedParameters();
    std::vector<std::string_view> gateNames;
    gateNames.reserve(gated.size());
    for (const ParameterInfo* parameter : gated) {
        gateNames.push_back(parameter->option);
    }
    const JsonValue& enabled = reader.Required(top[5], "enabled", Kind::Object, "an object");
    const std::vector<const JsonValue*> gates = reader.Members(enabled, "enabled.", gateNames);
    // Every gated parameter must be given as true or false; a number given there fails as
    // WrongType.
    for (std::size_t i = 0; i < gated.size(); ++i) {
        set.panel.SetGate(
            gated[i]->gate,
            reader.Required(gates[i], "enabled." + std::string(gated[i]->option), Kind::Boolean, "true or false")
                .boolean);
    }
    return set;
}

ParameterSet ReadParameterSet(const std::filesystem::path& path) {
    std::string text;
    try {
        // Only the size fault is turned into TooLarge with the file's size; other exceptions
        // propagate.
        text = ReadRegularFile(path, kMaxParameterSetBytes);
    } catch (const FileTooLargeError& e) {
        throw ParameterSetError(path, Problem::TooLarge, {}, std::to_string(e.size()),
                                std::to_string(kMaxParameterSetBytes));
    }
    return ParseParameterSet(text, path);
}

PanelValues PanelOfFrame(const Frame& frame) {
    // The first two bytes must be 01 02 and the check code must hold before any parameter is read.
    if (frame[0] != 1 || frame[1] != 2) {
        throw FrameNotAPanelError("the frame starts with " + HexLine(std::span(frame).first(2)) + ", not 01 02");
    }
    if (!CheckCodeGood(frame)) {
        throw FrameNotAPanelError("the frame's check code is wrong");
    }
    // Because the panel starts from the start values, a parameter whose check box is off keeps its
    // start value and only has its gate cleared.
    PanelValues panel = PanelValues::StartValues();
    for (const ParameterReading& reading : ReadParameters(frame)) {
        const ParameterInfo& parameter = *reading.info;
        if (!reading.enabled) {
            panel.SetGate(parameter.gate, false);
            continue;
        }
        const auto value = static_cast<std::int32_t>(reading.panelValue);
        // A reading is taken only if its panel value is whole, in range and encodes back to the
        // very byte that was stored, so a byte the value mapping could not produce is refused.
        if (static_cast<double>(value) != reading.panelValue || !reading.inRange ||
            StoredByte(parameter, value) != reading.stored) {
            throw FrameNotAPanelError("group " + std::to_string(parameter.group) + " " + std::string(parameter.option) +
                                      ": byte " + std::to_string(reading.stored) + " (" + reading.physical +
                                      ") is no value of the panel, which takes " + std::to_string(parameter.minValue) +
                                      ".." + std::to_string(parameter.maxValue) + " " + std::string(parameter.unit));
        }
        panel.Value(parameter.number) = value;
    }
    return panel;
}

void WriteParameterSet(const std::filesystem::path& path, const ParameterSet& set) {
    OutputFile file(path);
    file.Write(ParameterSetText(set));
    file.Sync();
    // Close is called explicitly because the destructor closes without checking, and errors
    // reported at close would otherwise go unnoticed.
    file.Close();
}

} // namespace velmar
