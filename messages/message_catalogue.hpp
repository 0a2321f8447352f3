// A compiled gettext catalogue (.mo) read from its bytes, for a program that speaks its language whatever the locale.
#pragma once

#include <span>
#include <string>
#include <unordered_map>

namespace velmar {

class MessageCatalogue {
public:
    MessageCatalogue() = default;
    // Reads the bytes of a .mo file of either byte order; bytes that are no catalogue give an empty one (Valid() is
    // false), and every text then stays as written.
    explicit MessageCatalogue(std::span<const unsigned char> bytes);

    bool Valid() const { return valid_; }
    // The translation of a message, or the message itself (the same pointer) when the catalogue lacks it.
    const char* Find(const char* english) const;

private:
    std::unordered_map<std::string, std::string> translations_;
    bool valid_ = false;
};

} // namespace velmar
