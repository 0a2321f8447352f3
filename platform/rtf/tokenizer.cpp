// The tokenizer's states, kept between pieces of input: plain text is taken in runs, everything else a byte at a time.
#include "tokenizer.hpp"

#include <algorithm>
#include <limits>

namespace velmar::rtf {

namespace {

constexpr std::size_t kMaxWordLength = 32;

bool IsLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void Tokenizer::Feed(std::string_view bytes, Handler& handler) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (state_ == State::Binary) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(binary_remaining_, bytes.size() - i));
            handler.BinaryData(bytes.substr(i, take));
            binary_remaining_ -= take;
            i += take;
            if (binary_remaining_ == 0) {
                state_ = State::Text;
            }
            continue;
        }
        if (state_ == State::Text) {
            i = PlainText(bytes, i, handler);
            if (handler.Ended()) {
                return; // what follows the document's group is not part of it ("}\r\n\0" from WordPad)
            }
            continue;
        }
        if (Step(static_cast<unsigned char>(bytes[i]), handler)) {
            ++i;
        }
    }
}

void Tokenizer::Finish(Handler& handler) {
    if (state_ == State::Word || state_ == State::ParamSign || state_ == State::Param) {
        EndWord(state_ == State::Param, handler);
    }
}

void Tokenizer::BeginBinary(std::uint64_t count) {
    binary_remaining_ = count;
    state_ = count > 0 ? State::Binary : State::Text;
}

// Consumes ordinary characters up to the next special one in one go; returns the new position.
std::size_t Tokenizer::PlainText(std::string_view bytes, std::size_t i, Handler& handler) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
    case '{':
        handler.OpenGroup();
        return i + 1;
    case '}':
        handler.CloseGroup();
        return i + 1;
    case '\\':
        state_ = State::Backslash;
        return i + 1;
    case '\r':
    case '\n':
        return i + 1;
    default:
        break;
    }
    std::size_t end = i;
    while (end < bytes.size()) {
        const char e = bytes[end];
        if (e == '{' || e == '}' || e == '\\' || e == '\r' || e == '\n') {
            break;
        }
        ++end;
    }
    handler.Characters(bytes.substr(i, end - i));
    return end;
}

// The word is handed over in the text state, so a handler's BeginBinary takes effect from the next byte on.
void Tokenizer::EndWord(bool has_param, Handler& handler) {
    state_ = State::Text;
    const std::int64_t value = negative_ ? -param_ : param_;
    const int param = static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    handler.ControlWord(word_, has_param, has_param ? param : 0);
}

// One byte in a state other than plain text; false when the byte must be read again as plain text.
bool Tokenizer::Step(unsigned char c, Handler& handler) {
    switch (state_) {
    case State::Backslash:
        if (IsLetter(c)) {
            word_.assign(1, static_cast<char>(c));
            negative_ = false;
            param_ = 0;
            state_ = State::Word;
            return true;
        }
        state_ = State::Text;
        if (c == '\'') {
            state_ = State::Hex1;
            return true;
        }
        handler.ControlSymbol(c);
        return true;
    case State::Word:
        if (IsLetter(c)) {
            if (word_.size() < kMaxWordLength) {
                word_.push_back(static_cast<char>(c));
            }
            return true;
        }
        if (c == '-') {
            state_ = State::ParamSign;
            return true;
        }
        if (IsDigit(c)) {
            state_ = State::Param;
            return Step(c, handler);
        }
        EndWord(false, handler);
        return c == ' ';
    case State::ParamSign:
        if (IsDigit(c)) {
            negative_ = true;
            state_ = State::Param;
            return Step(c, handler);
        }
        EndWord(false, handler);
        return c == ' ';
    case State::Param:
        if (IsDigit(c)) {
            // Saturate: a parameter of a thousand digits is as good as the largest int.
            if (param_ <= std::numeric_limits<int>::max()) {
                param_ = param_ * 10 + (c - '0');
            }
            return true;
        }
        EndWord(true, handler);
        // \binN switches to binary data right after its delimiter.
        return c == ' ';
    case State::Hex1:
        if (HexValue(c) < 0) {
            state_ = State::Text;
            return false;
        }
        hex_high_ = HexValue(c);
        state_ = State::Hex2;
        return true;
    case State::Hex2:
        state_ = State::Text;
        if (HexValue(c) < 0) {
            return false;
        }
        handler.HexCharacter(static_cast<unsigned char>(hex_high_ * 16 + HexValue(c)));
        return true;
    case State::Text:
    case State::Binary:
        break;
    }
    return false;
}

} // namespace velmar::rtf
