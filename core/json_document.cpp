// A strict recursive-descent JSON reader with a depth limit and positions for every value and fault.
#include "json_document.hpp"

#include <cstdint>

namespace velmar {

namespace {

class Parser {
public:
    Parser(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

    JsonValue Document() {
        SkipWhitespace();
        JsonValue value = Value(0);
        SkipWhitespace();
        if (at_ < text_.size()) {
            Fail("unexpected text after the end of the document");
        }
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& problem) const { throw JsonSyntaxError(line_, column_, problem); }

    bool AtEnd() const { return at_ >= text_.size(); }
    char Peek() const { return text_[at_]; }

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

    void SkipWhitespace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            Advance();
        }
    }

    void Expect(char wanted, const char* problem) {
        if (AtEnd() || Peek() != wanted) {
            Fail(AtEnd() ? "the document ends too early" : problem);
        }
        Advance();
    }

    JsonValue Value(int depth) {
        if (AtEnd()) {
            Fail("the document ends too early");
        }
        JsonValue value;
        value.line = line_;
        value.column = column_;
        const char c = Peek();
        if (c == '{' || c == '[') {
            if (depth >= maxDepth_) {
                Fail("nested more than " + std::to_string(maxDepth_) + " levels deep");
            }
            if (c == '{') {
                ObjectInto(value, depth + 1);
            } else {
                ArrayInto(value, depth + 1);
            }
        } else if (c == '"') {
            value.kind = JsonValue::Kind::String;
            value.text = String();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = JsonValue::Kind::Number;
            value.text = Number();
        } else if (Literal("true")) {
            value.kind = JsonValue::Kind::Boolean;
            value.boolean = true;
        } else if (Literal("false")) {
            value.kind = JsonValue::Kind::Boolean;
        } else if (!Literal("null")) {
            Fail("expected a value");
        }
        return value;
    }

    bool Literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) {
            return false;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            Advance();
        }
        return true;
    }

    void ObjectInto(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Object;
        Advance(); // '{'
        SkipWhitespace();
        if (!AtEnd() && Peek() == '}') {
            Advance();
            return;
        }
        while (true) {
            SkipWhitespace();
            if (AtEnd() || Peek() != '"') {
                Fail(AtEnd() ? "the document ends too early" : "expected a field name in double quotes");
            }
            std::string name = String();
            SkipWhitespace();
            Expect(':', "expected ':' after the field name");
            SkipWhitespace();
            value.names.push_back(std::move(name));
            value.items.push_back(Value(depth));
            SkipWhitespace();
            if (!AtEnd() && Peek() == ',') {
                Advance();
                continue;
            }
            Expect('}', "expected ',' or '}'");
            return;
        }
    }

    void ArrayInto(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Array;
        Advance(); // '['
        SkipWhitespace();
        if (!AtEnd() && Peek() == ']') {
            Advance();
            return;
        }
        while (true) {
            SkipWhitespace();
            value.items.push_back(Value(depth));
            SkipWhitespace();
            if (!AtEnd() && Peek() == ',') {
                Advance();
                continue;
            }
            Expect(']', "expected ',' or ']'");
            return;
        }
    }

    std::string Number() {
        const std::size_t start = at_;
        auto digits = [this] {
            const std::size_t first = at_;
            while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
                Advance();
            }
            return at_ - first;
        };
        if (Peek() == '-') {
            Advance();
        }
        if (!AtEnd() && Peek() == '0') {
            Advance();
            if (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
                Fail("a number must not start with 0");
            }
        } else if (digits() == 0) {
            Fail("expected a digit");
        }
        if (!AtEnd() && Peek() == '.') {
            Advance();
            if (digits() == 0) {
                Fail("expected a digit after the decimal point");
            }
        }
        if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
            Advance();
            if (!AtEnd() && (Peek() == '+' || Peek() == '-')) {
                Advance();
            }
            if (digits() == 0) {
                Fail("expected a digit in the exponent");
            }
        }
        return std::string(text_.substr(start, at_ - start));
    }

    unsigned HexQuad() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            if (AtEnd()) {
                Fail("the document ends too early");
            }
            const char c = Peek();
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                Fail("expected four hexadecimal digits after \\u");
            }
            Advance();
        }
        return value;
    }

    static void AppendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One UTF-8 encoded character, checked: no overlong forms, no surrogates, nothing above U+10FFFF.
    void Utf8CharacterInto(std::string& out) {
        const auto lead = static_cast<unsigned char>(Peek());
        int length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1Fu, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07u, least = 0x10000;
        } else {
            Fail("the text is not valid UTF-8");
        }
        if (text_.size() - at_ < static_cast<std::size_t>(length)) {
            Fail("the text is not valid UTF-8");
        }
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text_[at_ + static_cast<std::size_t>(i)]);
            if ((next & 0xC0u) != 0x80u) {
                Fail("the text is not valid UTF-8");
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            Fail("the text is not valid UTF-8");
        }
        out.append(text_.substr(at_, static_cast<std::size_t>(length)));
        for (int i = 0; i < length; ++i) {
            Advance();
        }
    }

    std::string String() {
        Advance(); // '"'
        std::string out;
        while (true) {
            if (AtEnd()) {
                Fail("a text in double quotes is not closed");
            }
            const auto byte = static_cast<unsigned char>(Peek());
            if (byte == '"') {
                Advance();
                return out;
            }
            if (byte < 0x20) {
                Fail("a control character inside a text in double quotes must be written as an escape");
            }
            if (byte >= 0x80) {
                Utf8CharacterInto(out);
                continue;
            }
            Advance();
            if (byte != '\\') {
                out += static_cast<char>(byte);
                continue;
            }
            if (AtEnd()) {
                Fail("a text in double quotes is not closed");
            }
            const char escape = Peek();
            Advance();
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t code = HexQuad();
                if (code >= 0xDC00 && code <= 0xDFFF) {
                    Fail("a \\u escape holds half of a character (a low surrogate without its high one)");
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (!Literal("\\u")) {
                        Fail("a \\u escape holds half of a character (a high surrogate without its low one)");
                    }
                    const std::uint32_t low = HexQuad();
                    if (low < 0xDC00 || low > 0xDFFF) {
                        Fail("a \\u escape holds half of a character (a high surrogate without its low one)");
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                Fail("unknown escape after a backslash");
            }
        }
    }

    std::string_view text_;
    int maxDepth_;
    std::size_t at_ = 0;
    int line_ = 1;
    int column_ = 1;
};

} // namespace

JsonSyntaxError::JsonSyntaxError(int line, int column, const std::string& problem)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + problem),
      line_(line), column_(column), problem_(problem) {}

JsonValue ParseJson(std::string_view text, int maxDepth) {
    Parser parser(text, maxDepth);
    return parser.Document();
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
