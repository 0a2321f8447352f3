// A strict JSON reader on nlohmann-json's SAX parser: the library checks the grammar, UTF-8 and escapes; this file
// builds the value tree, bounds the nesting and finds the place of every value and fault in lines and characters.
#include "json_document.hpp"

#include <nlohmann/json.hpp>

namespace velmar {

namespace {

// What the parser wants next; decides the words of a fault at an unexpected token.
enum class Wants {
    Value,          // a value: at the start, after '[' (or ']'), after ':' or after ',' in a list
    NameOrEnd,      // a field name or '}', after '{'
    Name,           // a field name, after ',' in an object
    Colon,          // ':' after a field name
    CommaOrBrace,   // ',' or '}' after a member
    CommaOrBracket, // ',' or ']' after an element
    Nothing,        // the document is complete
};

bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where a fault the library's scanner found is shown, given the last byte it read.
enum class FaultPlace {
    LastByte,      // the byte that cannot stand there
    AfterLastByte, // after it: after the letter of an unknown escape
    Character,     // the first byte of the UTF-8 sequence that breaks off
    AfterEscape,   // after the \uXXXX escape whose surrogate lacks its other half
};

struct ScannerFault {
    std::string_view problem;
    FaultPlace place;
};

// The words for a fault the library's scanner found inside a text or a number, from the library's message for it
// (the part before "; last read:", which quotes the document).
ScannerFault ScannerProblem(std::string_view message) {
    static constexpr std::pair<std::string_view, ScannerFault> kProblems[] = {
        {"ill-formed UTF-8", {"the text is not valid UTF-8", FaultPlace::Character}},
        {"missing closing quote", {"a text in double quotes is not closed", FaultPlace::LastByte}},
        {"4 hex digits", {"expected four hexadecimal digits after \\u", FaultPlace::LastByte}},
        {"must be followed by U+DC00",
         {"a \\u escape holds half of a character (a high surrogate without its low one)", FaultPlace::AfterEscape}},
        {"must follow U+D800",
         {"a \\u escape holds half of a character (a low surrogate without its high one)", FaultPlace::AfterEscape}},
        {"after backslash", {"unknown escape after a backslash", FaultPlace::AfterLastByte}},
        {"control character",
         {"a control character inside a text in double quotes must be written as an escape", FaultPlace::LastByte}},
        {"after '-'", {"expected a digit", FaultPlace::LastByte}},
        {"after '.'", {"expected a digit after the decimal point", FaultPlace::LastByte}},
        {"exponent", {"expected a digit in the exponent", FaultPlace::LastByte}},
    };
    message = message.substr(0, message.find("; last read:"));
    for (const auto& [found, fault] : kProblems) {
        if (message.find(found) != std::string_view::npos) {
            return fault;
        }
    }
    return {"expected a value", FaultPlace::LastByte};
}

// Receives the parser's events in the order of the text. A cursor follows the events through the text so that each
// value and fault gets its line and column and each number its literal text.
class TreeBuilder {
public:
    using Json = nlohmann::json;

    TreeBuilder(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

    JsonValue TakeDocument() {
        SkipWhitespace();
        if (!AtEnd()) {
            // The library ends the document at a zero byte; anything left over is still text after the end.
            Fail("unexpected text after the end of the document");
        }
        return std::move(root_);
    }

    // A byte order mark is no JSON; the library would skip it.
    void RefuseByteOrderMark() {
        if (!text_.empty() && static_cast<unsigned char>(text_[0]) == 0xEF) {
            Fail("expected a value");
        }
    }

    bool null() {
        Add(JsonValue::Kind::Null, 4);
        return true;
    }
    bool boolean(bool value) {
        Add(JsonValue::Kind::Boolean, value ? 4 : 5).boolean = value;
        return true;
    }
    bool number_integer(Json::number_integer_t /*value*/) { return Number(); }
    bool number_unsigned(Json::number_unsigned_t /*value*/) { return Number(); }
    bool number_float(Json::number_float_t /*value*/, const Json::string_t& /*literal*/) { return Number(); }
    bool string(Json::string_t& value) {
        MoveToToken();
        Add(JsonValue::Kind::String, StringLength()).text = std::move(value);
        return true;
    }
    bool binary(Json::binary_t& /*value*/) { return false; } // only binary formats have these
    bool start_object(std::size_t /*elements*/) {
        Open(JsonValue::Kind::Object);
        wants_ = Wants::NameOrEnd;
        return true;
    }
    bool key(Json::string_t& name) {
        MoveToToken();
        MoveBy(StringLength());
        open_.back()->names.push_back(std::move(name));
        wants_ = Wants::Colon;
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t /*elements*/) {
        Open(JsonValue::Kind::Array);
        wants_ = Wants::Value;
        return true;
    }
    bool end_array() { return Close(); }

    // `end` is the count of bytes the library had read: the token in fault lies before it, and a fault its scanner
    // found is the last byte read.
    bool parse_error(std::size_t end, const std::string& /*lastToken*/, const nlohmann::detail::exception& fault) {
        const std::size_t start = TokenStart(end);
        const std::string_view message = fault.what();
        const bool scannerFault = message.find("; last read:") != std::string_view::npos &&
                                  message.find("invalid literal") == std::string_view::npos;
        MoveTo(start);
        const bool wantsValue = wants_ == Wants::Value;
        if (fault.id == 406 && wantsValue) {
            Fail("a number too large for any value");
        }
        if (start < text_.size() && IsDigit(text_[start]) && start > 0 && IsDigit(text_[start - 1])) {
            Fail("a number must not start with 0");
        }
        const bool wantsName = wants_ == Wants::Name || wants_ == Wants::NameOrEnd;
        if (scannerFault && (wantsValue || (wantsName && start < text_.size() && text_[start] == '"'))) {
            const ScannerFault found = ScannerProblem(message);
            MoveTo(FaultPosition(found.place, end > 0 ? end - 1 : 0));
            Fail(std::string(found.problem));
        }
        if (AtEnd()) {
            Fail("the document ends too early");
        }
        switch (wants_) {
        case Wants::Value:
            Fail("expected a value");
        case Wants::NameOrEnd:
        case Wants::Name:
            Fail("expected a field name in double quotes");
        case Wants::Colon:
            Fail("expected ':' after the field name");
        case Wants::CommaOrBrace:
            Fail("expected ',' or '}'");
        case Wants::CommaOrBracket:
            Fail("expected ',' or ']'");
        case Wants::Nothing:
            break;
        }
        Fail("unexpected text after the end of the document");
    }

private:
    [[noreturn]] void Fail(const std::string& problem) const { throw JsonSyntaxError(line_, column_, problem); }

    bool AtEnd() const { return at_ >= text_.size(); }

    // Moves on by one byte, keeping line and column (columns count characters, not UTF-8 continuation bytes).
    void Advance() {
        const auto byte = static_cast<unsigned char>(text_[at_]);
        ++at_;
        if (byte == '\n') {
            ++line_;
            column_ = 1;
        } else if ((byte & 0xC0u) != 0x80u) {
            ++column_;
        }
    }
    void MoveBy(std::size_t bytes) {
        for (std::size_t i = 0; i < bytes && !AtEnd(); ++i) {
            Advance();
        }
    }
    void MoveTo(std::size_t position) {
        while (at_ < position && !AtEnd()) {
            Advance();
        }
    }
    void SkipWhitespace() {
        while (!AtEnd() && IsWhitespace(text_[at_])) {
            Advance();
        }
    }

    // The token the library has just read begins after whitespace and the ',' or ':' before it.
    void MoveToToken() {
        SkipWhitespace();
        if (!AtEnd() && (text_[at_] == ',' || text_[at_] == ':')) {
            Advance();
            SkipWhitespace();
        }
    }

    // Where the token in fault begins; a ',' or ':' before it counts as read when the library read past it.
    std::size_t TokenStart(std::size_t end) {
        std::size_t at = at_;
        while (at < text_.size() && IsWhitespace(text_[at])) {
            ++at;
        }
        if (at < text_.size() && (text_[at] == ',' || text_[at] == ':') && at + 1 < end) {
            if (text_[at] == ':') {
                wants_ = Wants::Value;
            } else {
                wants_ = wants_ == Wants::CommaOrBrace ? Wants::Name : Wants::Value;
            }
            ++at;
            while (at < text_.size() && IsWhitespace(text_[at])) {
                ++at;
            }
        }
        return at;
    }

    // Where a fault found at byte `last` is shown.
    std::size_t FaultPosition(FaultPlace place, std::size_t last) const {
        switch (place) {
        case FaultPlace::LastByte:
            break;
        case FaultPlace::AfterLastByte:
            return last + 1;
        case FaultPlace::Character:
            // A sequence breaks off when a lead byte before `last` announces more bytes than follow it.
            for (std::size_t back = 1; back <= 3 && back <= last; ++back) {
                const auto byte = static_cast<unsigned char>(text_[last - back]);
                if ((byte & 0xC0u) != 0x80u) {
                    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                    return length > back ? last - back : last;
                }
            }
            break;
        case FaultPlace::AfterEscape:
            for (std::size_t at = std::min(last, text_.size()); at-- > 0;) {
                if (text_[at] == '\\' && at + 1 < text_.size() && text_[at + 1] == 'u') {
                    return at + 6;
                }
            }
            break;
        }
        return last;
    }

    // The length in bytes of the text in double quotes at the cursor, which the library has found sound.
    std::size_t StringLength() const {
        std::size_t at = at_ + 1;
        while (at < text_.size() && text_[at] != '"') {
            at += text_[at] == '\\' ? 2 : 1;
        }
        return at + 1 - at_;
    }

    // The length in bytes of the number at the cursor, which the library has found sound.
    std::size_t NumberLength() const {
        std::size_t at = at_;
        auto digits = [&] {
            while (at < text_.size() && IsDigit(text_[at])) {
                ++at;
            }
        };
        if (text_[at] == '-') {
            ++at;
        }
        if (text_[at] == '0') {
            ++at;
        } else {
            digits();
        }
        if (at < text_.size() && text_[at] == '.') {
            ++at;
            digits();
        }
        if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
            ++at;
            if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) {
                ++at;
            }
            digits();
        }
        return at - at_;
    }

    bool Number() {
        MoveToToken();
        const std::size_t start = at_;
        const std::size_t length = NumberLength();
        Add(JsonValue::Kind::Number, length).text = std::string(text_.substr(start, length));
        return true;
    }

    // A new value of this kind at the token under the cursor, in the open list or object or as the document.
    JsonValue& Place(JsonValue::Kind kind) {
        MoveToToken();
        JsonValue* value = &root_;
        if (!open_.empty()) {
            value = &open_.back()->items.emplace_back();
        }
        value->kind = kind;
        value->line = line_;
        value->column = column_;
        return *value;
    }

    JsonValue& Add(JsonValue::Kind kind, std::size_t length) {
        JsonValue& value = Place(kind);
        MoveBy(length);
        AfterValue();
        return value;
    }

    void Open(JsonValue::Kind kind) {
        if (static_cast<int>(open_.size()) >= maxDepth_) {
            MoveToToken();
            Fail("nested more than " + std::to_string(maxDepth_) + " levels deep");
        }
        JsonValue& value = Place(kind);
        Advance();
        // Values are added to the innermost open one only, so the pointers to those around it stay valid.
        open_.push_back(&value);
    }

    bool Close() {
        SkipWhitespace();
        Advance();
        open_.pop_back();
        AfterValue();
        return true;
    }

    void AfterValue() {
        if (open_.empty()) {
            wants_ = Wants::Nothing;
        } else {
            wants_ = open_.back()->kind == JsonValue::Kind::Object ? Wants::CommaOrBrace : Wants::CommaOrBracket;
        }
    }

    std::string_view text_;
    int maxDepth_;
    JsonValue root_;
    std::vector<JsonValue*> open_; // the lists and objects around the cursor, innermost last
    Wants wants_ = Wants::Value;
    std::size_t at_ = 0;
    int line_ = 1;
    int column_ = 1;
};

} // namespace

JsonSyntaxError::JsonSyntaxError(int line, int column, const std::string& problem)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + problem),
      line_(line), column_(column), problem_(problem) {}

JsonValue ParseJson(std::string_view text, int maxDepth) {
    TreeBuilder builder(text, maxDepth);
    builder.RefuseByteOrderMark();
    nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder);
    return builder.TakeDocument();
}

std::string_view JsonKindName(JsonValue::Kind kind) {
    switch (kind) {
    case JsonValue::Kind::Null:
        return "null";
    case JsonValue::Kind::Boolean:
        return "true or false";
    case JsonValue::Kind::Number:
        return "a number";
    case JsonValue::Kind::String:
        return "a text in double quotes";
    case JsonValue::Kind::Array:
        return "a list";
    case JsonValue::Kind::Object:
        return "an object";
    }
    return "a value";
}

} // namespace velmar
