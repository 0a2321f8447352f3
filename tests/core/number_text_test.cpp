// The number-to-text conversions against their worked examples.
#include "number_text.hpp"

#include <climits>
#include <gtest/gtest.h>

namespace velmar {
namespace {

// A worked example: the value, the width asked for and the exact text expected. The cases show a
// positive width padding with spaces on the left and a negative width padding with zeros, and a
// width of 0 giving the bare digits.
struct IntCase {
    std::int32_t value;
    std::int32_t width;
    const char* text;
};

TEST(PaddedDecimal, GivesFixedWidthDecimalText) {
    // A width narrower than the digits never cuts the text: 2048 at width 2 stays "2048". INT_MIN,
    // whose magnitude no int32 can hold, still comes out whole at any width.
    const IntCase cases[] = {
        {0, 2, " 0"},
        {13, 2, "13"},
        {5, 3, "  5"},
        {2048, 2, "2048"},
        {7, 0, "7"},
        {-5, 4, "  -5"},
        {-128, 4, "-128"},
        {127, 4, " 127"},
        {INT_MIN, 0, "-2147483648"},
        {INT_MIN, 12, " -2147483648"},
        {INT_MAX, 3, "2147483647"},
        {7, -3, "007"},
        {2048, -3, "2048"},
        {0, -2, "00"},
        // Zero fill of a negative value keeps the sign in front.
        {-5, -4, "-005"},
        {-5, -2, "-5"},
        {INT_MIN, -12, "-02147483648"},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(PaddedDecimal(c.value, c.width), c.text) << c.value << " at width " << c.width;
    }
}

// A width of 255 or more, either sign, gives a 255-character field.
TEST(PaddedDecimal, CapsHugeWidthsAtTheWidestField) {
    EXPECT_EQ(PaddedDecimal(1, 255).size(), 255u);
    EXPECT_EQ(PaddedDecimal(1, INT_MAX).size(), 255u);
    // INT_MIN as a width asks for zero fill, and the cap makes it 254 zeros before the "1".
    EXPECT_EQ(PaddedDecimal(1, INT_MIN), std::string(254, '0') + "1");
}

TEST(HexText, GivesUpperCaseDigitsOverTheWholeRange) {
    EXPECT_EQ(HexOfByte(0), "00");
    EXPECT_EQ(HexOfByte(10), "0A");
    EXPECT_EQ(HexOfByte(255), "FF");
    EXPECT_EQ(HexOfWord(0), "0000");
    EXPECT_EQ(HexOfWord(0x29B1), "29B1");
    EXPECT_EQ(HexOfWord(0x8000), "8000");
    EXPECT_EQ(HexOfWord(0xFFFF), "FFFF");
    EXPECT_EQ(HexOfNibble(0x3C), "C");
    // Every byte value round trips through std::stoi in base 16, and the text holds only
    // upper-case hex digits.
    for (int value = 0; value < 256; ++value) {
        const std::string text = HexOfByte(static_cast<std::uint8_t>(value));
        EXPECT_EQ(std::stoi(text, nullptr, 16), value);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
}

} // namespace
} // namespace velmar
