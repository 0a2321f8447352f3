// Fixed-width decimal text and upper-case hexadecimal digits.
#include "number_text.hpp"

#include <algorithm>

namespace velmar {

namespace {
constexpr std::int64_t kMaxFieldWidth = 255;
}

// Only the low four bits index the digit table, so 26 gives "A".
std::string HexOfNibble(std::uint8_t value) {
    return std::string(1, kHexDigits[value & 0x0Fu]);
}

std::string HexOfByte(std::uint8_t value) {
    return HexOfNibble(static_cast<std::uint8_t>(value >> 4)) + HexOfNibble(value);
}

std::string HexOfWord(std::uint16_t value) {
    return HexOfByte(static_cast<std::uint8_t>(value >> 8)) + HexOfByte(static_cast<std::uint8_t>(value & 0xFFu));
}

std::string PaddedDecimal(std::int32_t value, std::int32_t width) {
    // The magnitude is taken as an unsigned 32-bit number so that the smallest integer comes out whole.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    std::string digits;
    // The do-while emits one digit even for zero, so 0 gives "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10u));
        magnitude /= 10u;
    } while (magnitude != 0u);

    const bool zeroFill = width < 0;
    // The width is widened to 64 bits before it is negated, so a width of -2147483648 does not
    // overflow and is capped at 255.
    const auto field = static_cast<std::size_t>(std::min<std::int64_t>(
        kMaxFieldWidth, zeroFill ? -static_cast<std::int64_t>(width) : static_cast<std::int64_t>(width)));
    const std::string sign = value < 0 ? "-" : "";
    const std::size_t used = sign.size() + digits.size();
    // A text already as wide as the field gets no padding: 1234 in width 3 stays "1234", and -5 in
    // width -4 gives "-005".
    const std::size_t padding = used < field ? field - used : 0;
    if (zeroFill) {
        return sign + std::string(padding, '0') + digits;
    }
    return std::string(padding, ' ') + sign + digits;
}

} // namespace velmar
