// Fixed-width decimal text and upper-case hexadecimal digits for the frame listings and the sample table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmar {

inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// One hexadecimal digit for the low four bits of value; the high four bits are ignored.
std::string HexOfNibble(std::uint8_t value);

// Exactly two digits, high nibble first.
std::string HexOfByte(std::uint8_t value);

// Exactly four digits with leading zeros; values with bit 15 set give "8000" to "FFFF".
std::string HexOfWord(std::uint16_t value);

// Decimal text right-aligned in a field of |width| characters, padded with spaces; a negative width asks for
// zero fill. A text wider than the field is never cut. A negative value keeps its sign in front of the zeros
// ("-005"). The field is capped at 255 characters, the widest any caller asks for.
std::string PaddedDecimal(std::int32_t value, std::int32_t width);

} // namespace velmar
