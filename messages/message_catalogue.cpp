// Reading a .mo file: a header of 32-bit words, then two tables of (length, offset) pairs, originals and
// translations in the same order.
#include "message_catalogue.hpp"

#include <cstdint>
#include <optional>

namespace velmar {

namespace {

constexpr std::uint32_t kMagic = 0x950412DE;
constexpr std::uint32_t kSwappedMagic = 0xDE120495;

class Words {
public:
    Words(std::span<const unsigned char> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    std::optional<std::uint32_t> At(std::size_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < 4) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t byte = bytes_[offset + static_cast<std::size_t>(bigEndian_ ? i : 3 - i)];
            value = (value << 8) | byte;
        }
        return value;
    }

    // The string of entry `index` of the table at `table`; nothing when it lies outside the bytes.
    std::optional<std::string> Text(std::uint32_t table, std::uint32_t index) const {
        const std::size_t entry = std::size_t{table} + 8 * std::size_t{index};
        const auto length = At(entry);
        const auto offset = At(entry + 4);
        if (!length || !offset || *offset > bytes_.size() || bytes_.size() - *offset < *length) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(bytes_.data()) + *offset, *length);
    }

private:
    std::span<const unsigned char> bytes_;
    bool bigEndian_;
};

} // namespace

MessageCatalogue::MessageCatalogue(std::span<const unsigned char> bytes) {
    const auto magic = Words(bytes, false).At(0);
    if (!magic || (*magic != kMagic && *magic != kSwappedMagic)) {
        return;
    }
    const Words words(bytes, *magic == kSwappedMagic);
    const auto count = words.At(8);
    const auto originals = words.At(12);
    const auto translated = words.At(16);
    if (!count || !originals || !translated) {
        return;
    }
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto original = words.Text(*originals, i);
        auto translation = words.Text(*translated, i);
        if (!original || !translation) {
            translations_.clear();
            return;
        }
        // A plural entry holds its forms apart by NULs: the singular of each stands for the message.
        original->resize(original->find('\0') == std::string::npos ? original->size() : original->find('\0'));
        translation->resize(translation->find('\0') == std::string::npos ? translation->size()
                                                                         : translation->find('\0'));
        if (!original->empty() && !translation->empty()) {
            translations_.emplace(std::move(*original), std::move(*translation));
        }
    }
    valid_ = true;
}

const char* MessageCatalogue::Find(const char* english) const {
    const auto found = translations_.find(english);
    return found == translations_.end() ? english : found->second.c_str();
}

} // namespace velmar
