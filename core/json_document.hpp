// A strict reader of small JSON documents (RFC 8259): a value tree that remembers where each value stands.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    // A string's decoded UTF-8 content, or a number's literal text as written (so that no digit is lost).
    std::string text;
    // An array's elements, or an object's member values in the order written (a pair holding a JsonValue inside
    // JsonValue would need the complete type; std::vector alone does not).
    std::vector<JsonValue> items;
    std::vector<std::string> names; // an object's member names, one for each of items
    int line = 1;                   // where the value starts, counted from 1
    int column = 1;                 // in characters, counted from 1
};

// Text that is not JSON, with the place of the first fault.
class JsonSyntaxError : public std::runtime_error {
public:
    JsonSyntaxError(int line, int column, const std::string& problem);
    int line() const { return line_; }
    int column() const { return column_; }
    const std::string& problem() const { return problem_; }

private:
    int line_;
    int column_;
    std::string problem_;
};

// Parses one JSON value filling the whole text (whitespace around it allowed). Strings must be valid UTF-8 and
// their escapes whole code points; nesting deeper than maxDepth is refused rather than recursed into.
JsonValue ParseJson(std::string_view text, int maxDepth = 16);

// The name of a kind in words: "a number", "an object", ...
std::string_view JsonKindName(JsonValue::Kind kind);

} // namespace velmar
