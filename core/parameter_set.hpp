// Parameter sets: the panel's twelve values and five enabling check boxes as a small JSON file, read strictly.
#pragma once

#include "frame.hpp"

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmar {

inline constexpr std::string_view kParameterSetFormat = "velmar-parameter-set";
inline constexpr int kParameterSetVersion = 1;
// The largest file read as a set: a set with the longest name and comment, every character escaped, fits.
inline constexpr std::size_t kMaxParameterSetBytes = 64 * 1024;
inline constexpr std::size_t kMaxSetNameCharacters = 100;
inline constexpr std::size_t kMaxSetCommentCharacters = 4000;

struct ParameterSet {
    std::string name;    // shown in the window's title bar; may be empty
    std::string comment; // free text, lines separated by "\n"; may be empty
    PanelValues panel = PanelValues::StartValues();

    bool operator==(const ParameterSet&) const = default;
};

// What makes a file not a set; each names the file and, where there is one, the field ("parameters.ptt2").
class ParameterSetError : public std::runtime_error {
public:
    enum class Problem {
        TooLarge,         // found: the size in bytes; expected: the limit
        Syntax,           // not JSON: line, column and the syntax problem in found
        NotASet,          // a JSON document, but no "format": "velmar-parameter-set" object
        Version,          // found: the version written; expected: the version read
        Missing,          // a field that every set has is absent
        WrongType,        // found: the value as written; expected: the kind, in words
        OutOfRange,       // found: the value; expected: "min..max"
        Unknown,          // a field that a set of this version does not have
        Duplicate,        // the field appears more than once
        TooLong,          // expected: the most characters allowed
        ControlCharacter, // a text holds a character it may not (the name: any control character)
    };

    ParameterSetError(const std::filesystem::path& path, Problem problem, std::string field, std::string found = {},
                      std::string expected = {}, int line = 0, int column = 0);

    const std::filesystem::path& path() const { return path_; } // absolute
    Problem problem() const { return problem_; }
    const std::string& field() const { return field_; }
    const std::string& found() const { return found_; }
    const std::string& expected() const { return expected_; }
    int line() const { return line_; }
    int column() const { return column_; }

private:
    std::filesystem::path path_;
    Problem problem_;
    std::string field_;
    std::string found_;
    std::string expected_;
    int line_;
    int column_;
};

// The set as the text of its file: indented JSON, fields in a fixed order, parameters in frame byte order. Panel
// values outside their range are written brought into it, as frame assembly reads them.
std::string ParameterSetText(const ParameterSet& set);

// The set that text holds, or ParameterSetError naming path (used only in messages) and the first fault.
ParameterSet ParseParameterSet(std::string_view text, const std::filesystem::path& path);

// Reads and checks a set file. Throws FileError when the file cannot be read (missing, no permission, a
// directory or a device) and ParameterSetError when it is not a set; nothing is returned then.
ParameterSet ReadParameterSet(const std::filesystem::path& path);

// Writes the set through OutputFile (a temporary file beside it, flushed to the disk and renamed over the name):
// a failure leaves an earlier file at path as it was. Throws FileError.
void WriteParameterSet(const std::filesystem::path& path, const ParameterSet& set);

// A frame that no panel assembles: the message names the first parameter whose byte is no panel value.
class FrameNotAPanelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The panel values that assemble exactly this frame: the inverse of AssembleFrame. A gated byte of 0 clears the
// check box and leaves the start value in its spin edit. Throws FrameNotAPanelError for a frame with a bad check
// code or header, a value outside the panel's range, or a duration that is no whole number of seconds.
PanelValues PanelOfFrame(const Frame& frame);

} // namespace velmar
