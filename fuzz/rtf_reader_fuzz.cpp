// libFuzzer target of the RTF reader: any bytes, fed in two pieces, must give a well-formed event stream.
#include "rtf_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t length = b < 0x80             ? 1
                                   : (b & 0xE0) == 0xC0 ? 2
                                   : (b & 0xF0) == 0xE0 ? 3
                                   : (b & 0xF8) == 0xF0 ? 4
                                                        : 0;
        if (length == 0 || s.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Traps on an event order that a sink could not follow: cells outside rows, unbalanced rows, bad UTF-8.
class CheckingSink : public velmar::rtf::Sink {
public:
    void Text(std::string_view utf8, const velmar::rtf::CharFormat& format) override {
        // NUL is never text, whichever way the document writes it.
        Check(!ended_ && !utf8.empty() && IsValidUtf8(utf8) && IsValidUtf8(format.font_family) &&
              utf8.find('\0') == std::string_view::npos);
    }
    void EndParagraph(const velmar::rtf::ParagraphFormat&) override { Check(!ended_); }
    void InsertPicture(const velmar::rtf::Picture& picture) override { Check(!ended_ && !picture.data.empty()); }
    void BeginRow(std::span<const int> edges) override {
        Check(!ended_ && !in_row_ && edges.size() <= velmar::rtf::Limits{}.max_cells);
        in_row_ = true;
    }
    void EndCell(const velmar::rtf::ParagraphFormat&) override { Check(!ended_ && in_row_); }
    void EndRow() override {
        Check(!ended_ && in_row_);
        in_row_ = false;
    }
    void EndDocument(const velmar::rtf::ParagraphFormat&) override {
        Check(!ended_ && !in_row_);
        ended_ = true;
    }
    bool ended() const { return ended_; }

private:
    static void Check(bool ok) {
        if (!ok) {
            __builtin_trap();
        }
    }
    bool in_row_ = false;
    bool ended_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The last byte chooses where the input is cut in two, so pieces ending anywhere are exercised.
    const std::size_t cut = size == 0 ? 0 : (static_cast<std::size_t>(data[size - 1]) * size) / 256;
    CheckingSink sink;
    velmar::rtf::Reader reader(sink);
    reader.Feed(bytes.substr(0, cut));
    reader.Feed(bytes.substr(cut));
    reader.Finish();
    if (!sink.ended()) {
        __builtin_trap();
    }
    return 0;
}
