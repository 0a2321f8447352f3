// Wrapping of velmar-signal's --help text.
#include "help_format.hpp"

#include <sstream>
#include <vector>

namespace velmar::cli {
namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é" counts as
// one character.
std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return count;
}

} // namespace

// Each input line is a paragraph, and its words are split at whitespace, so runs of spaces
// collapse. firstLine spans all paragraphs, so every output line after the very first gets the
// margin.
std::string WrapText(const std::string& text, std::size_t width, std::size_t indent) {
    std::string wrapped;
    const std::string margin(indent, ' ');
    std::istringstream paragraphs(text);
    std::string paragraph;
    bool firstLine = true;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word;
        std::string line;
        std::size_t length = 0;
        const auto endLine = [&] {
            wrapped += (firstLine ? "" : "\n" + margin) + line;
            firstLine = false;
            line.clear();
            length = 0;
        };
        bool any = false;
        while (words >> word) {
            const std::size_t wordLength = CharacterCount(word);
            // For example, with width 10, "aaa bbb" is 7 long, and adding "cccc" would make 12, so
            // the line breaks first. A too-long word on an empty line is placed anyway.
            if (length > 0 && length + 1 + wordLength > width) {
                endLine();
            }
            line += (length > 0 ? " " : "") + word;
            length += (length > 0 ? 1 : 0) + wordLength;
            any = true;
        }
        // An empty paragraph after text becomes an empty line, which keeps blank lines. Empty
        // paragraphs before any text are dropped.
        if (any || !firstLine) {
            endLine();
        }
    }
    return wrapped;
}

} // namespace velmar::cli
