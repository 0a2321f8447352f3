// A \pict group's picture as it is read: its kind and sizes from control words, its bytes from hexadecimal digits
// or \bin data, with a bound on its size.
#pragma once

#include "keywords.hpp"
#include "rtf_reader.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace velmar::rtf {

class PictureBuilder {
public:
    explicit PictureBuilder(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    void AddHexDigits(std::string_view characters); // characters other than hexadecimal digits are ignored
    void Binary(std::string_view bytes);
    void Word(Keyword keyword, int value);
    // The picture when it is one the view shows (PNG or JPEG), has data and stayed within the bound.
    std::optional<Picture> Take();

private:
    void Byte(std::uint8_t byte);

    std::size_t max_bytes_;
    Picture picture_;
    bool supported_ = false; // \pngblip or \jpegblip seen
    bool other_ = false;     // a kind we do not show
    bool too_large_ = false;
    int pending_nibble_ = -1;
};

} // namespace velmar::rtf
