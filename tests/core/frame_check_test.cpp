// The check code: catalogue check values and the listing of the running code.
#include "frame_check.hpp"

#include <gtest/gtest.h>
#include <string_view>

namespace velmar {
namespace {

// Views the string's characters as bytes for Crc16CcittFalse. The empty string becomes an empty
// span.
std::uint16_t CrcOf(std::string_view text) {
    return Crc16CcittFalse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// With no input, the result is the register's initial value 0xFFFF.
TEST(FrameCheck, MatchesTheCatalogueCheckValues) {
    EXPECT_EQ(CrcOf("123456789"), 0x29B1);
    EXPECT_EQ(CrcOf("A"), 0xB915);
    EXPECT_EQ(CrcOf(""), 0xFFFF);
}

// Each listing line is the byte index, right-aligned in two columns, followed by the running code
// after that byte in four hex digits. The last line equals the final code.
TEST(FrameCheck, ListsTheRunningCodeOfEveryByte) {
    struct Case {
        std::array<std::uint8_t, 14> bytes;
        std::uint16_t code;
        std::vector<std::string> listing;
    };
    const Case cases[] = {
        {{1, 2},
         0x58CD,
         {" 0  F1D1", " 1  0E7C", " 2  9DCE", " 3  9C14", " 4  5635", " 5  0F33", " 6  C2EF", " 7  160E", " 8  7CF7",
          " 9  481B", "10  D2CC", "11  273F", "12  6B85", "13  58CD"}},
        {{0x01, 0x02, 0x05, 0x01, 0x1E, 0x01, 0x3C, 0x3C, 0x14, 0x32, 0xAF, 0x14, 0x1E, 0x28},
         0xE48C,
         {" 0  F1D1", " 1  0E7C", " 2  CD6B", " 3  73C0", " 4  7D0B", " 5  B41B", " 6  0B80", " 7  C6B4", " 8  5F3F",
          " 9  820B", "10  FECF", "11  9364", "12  2425", "13  E48C"}},
    };
    for (const Case& c : cases) {
        // Whatever bytes 14 and 15 held before has no influence.
        for (const std::uint8_t stale : {0x00, 0xEE, 0xFF}) {
            // The frame is zeroed, its first 14 bytes are copied from the case, and bytes 14
            // onward are filled with the stale value. Only the first 14 bytes may affect the code.
            Frame frame{};
            std::copy(c.bytes.begin(), c.bytes.end(), frame.begin());
            std::fill(frame.begin() + 14, frame.end(), stale);
            const CheckCode check = FrameCheckCode(frame);
            EXPECT_EQ(check.code, c.code);
            EXPECT_EQ(check.listing, c.listing);
        }
    }
}

} // namespace
} // namespace velmar
