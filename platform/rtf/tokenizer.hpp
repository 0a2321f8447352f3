// The RTF tokenizer: bytes in pieces of any size become groups, text, control words and symbols, hexadecimal
// characters and binary data, handed to a handler one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar::rtf {

// The value of a hexadecimal digit, or -1 for any other byte.
inline int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

class Tokenizer {
public:
    class Handler {
    public:
        virtual void OpenGroup() = 0;
        virtual void CloseGroup() = 0;
        // Ordinary characters, as many at once as there are in a row.
        virtual void Characters(std::string_view bytes) = 0;
        virtual void HexCharacter(unsigned char byte) = 0; // \'hh
        virtual void ControlSymbol(unsigned char c) = 0;
        // A control word's letters, and its parameter (0 without one) clamped to int.
        virtual void ControlWord(std::string_view word, bool has_param, int param) = 0;
        // Bytes after \binN (see BeginBinary).
        virtual void BinaryData(std::string_view bytes) = 0;
        // The document's outermost group has ended: what follows is not read.
        virtual bool Ended() const = 0;

    protected:
        ~Handler() = default;
    };

    void Feed(std::string_view bytes, Handler& handler);
    // Ends a control word that the input ended in.
    void Finish(Handler& handler);
    // Called by the handler for \binN: the next `count` bytes are binary data, not RTF.
    void BeginBinary(std::uint64_t count);

private:
    enum class State { Text, Backslash, Word, ParamSign, Param, Hex1, Hex2, Binary };

    std::size_t PlainText(std::string_view bytes, std::size_t i, Handler& handler);
    bool Step(unsigned char c, Handler& handler);
    void EndWord(bool has_param, Handler& handler);

    State state_ = State::Text;
    std::string word_;
    bool negative_ = false;
    std::int64_t param_ = 0;
    int hex_high_ = 0;
    std::uint64_t binary_remaining_ = 0;
};

} // namespace velmar::rtf
