// Collects a picture's bytes and sizes; a picture past the bound gives its memory back at once.
#include "picture.hpp"

#include "tokenizer.hpp"

#include <algorithm>
#include <utility>

namespace velmar::rtf {

// Pairs hexadecimal digits into bytes, high nibble first. Other characters, such as line breaks,
// are passed over without breaking a pair. pending_nibble_ lasts across calls, so "8" in one piece
// and "9a" in the next give byte 137, with the 'a' left pending.
void PictureBuilder::AddHexDigits(std::string_view characters) {
    for (const char ch : characters) {
        const int value = HexValue(static_cast<unsigned char>(ch));
        if (value < 0 || too_large_) {
            continue;
        }
        if (pending_nibble_ < 0) {
            pending_nibble_ = value;
            continue;
        }
        // With 8 pending and 9 read, the byte is 8*16+9 = 137.
        Byte(static_cast<std::uint8_t>(pending_nibble_ * 16 + value));
        pending_nibble_ = -1;
    }
}

// \bin bytes go straight to Byte. The loop stops at the first byte after the bound is passed.
void PictureBuilder::Binary(std::string_view bytes) {
    for (const char ch : bytes) {
        if (too_large_) {
            return;
        }
        Byte(static_cast<std::uint8_t>(ch));
    }
}

// too_large_ is never cleared, so once one byte is refused, Take returns nothing for this builder.
// When max_bytes_ is 0, the first byte already sets it.
void PictureBuilder::Byte(std::uint8_t byte) {
    std::vector<std::uint8_t>& data = picture_.data;
    if (data.size() >= max_bytes_) {
        too_large_ = true;
        data = {}; // give the memory back now, not when the group ends
        return;
    }
    data.push_back(byte);
}

// The kind words only set flags: an OtherPicture word vetoes the picture in Take, even when
// \pngblip or \jpegblip was also seen. A word without a parameter arrives with value 0, which the
// scale clamps raise to 1.
void PictureBuilder::Word(Keyword keyword, int value) {
    Picture& p = picture_;
    switch (keyword) {
    case Keyword::PngBlip:
        supported_ = true;
        p.kind = Picture::Kind::Png;
        return;
    case Keyword::JpegBlip:
        supported_ = true;
        p.kind = Picture::Kind::Jpeg;
        return;
    case Keyword::OtherPicture:
        other_ = true;
        return;
    case Keyword::PicWidth:
        p.width = std::clamp(value, 0, 1 << 20);
        return;
    case Keyword::PicHeight:
        p.height = std::clamp(value, 0, 1 << 20);
        return;
    case Keyword::PicGoalWidth:
        p.goal_width = std::clamp(value, 0, kMaxTwips);
        return;
    case Keyword::PicGoalHeight:
        p.goal_height = std::clamp(value, 0, kMaxTwips);
        return;
    case Keyword::PicScaleX:
        p.scale_x = std::clamp(value, 1, 1000);
        return;
    case Keyword::PicScaleY:
        p.scale_y = std::clamp(value, 1, 1000);
        return;
    default:
        return;
    }
}

// Moves the picture out of the builder, and the reader resets the builder right after this call. A
// picture of no shown kind, of mixed kinds, over the bound, or without bytes gives nullopt.
std::optional<Picture> PictureBuilder::Take() {
    if (!supported_ || other_ || too_large_ || picture_.data.empty()) {
        return std::nullopt;
    }
    return std::move(picture_);
}

} // namespace velmar::rtf
