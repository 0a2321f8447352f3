// Frame assembly from the panel, its listings and the array dump.
#include "frame.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace velmar {
namespace {

// One line per listed parameter, as number, " - ", and the value right-aligned in three columns.
const std::vector<std::string> kStartParameterListing{" 2 -   5", " 3 -   1", " 4 -  30", " 5 -   1",
                                                      " 8 -  20", " 9 -  50", "10 - 175", "11 -  20"};

// Bytes 14 and 15, E4 8C, are the same check code 0xE48C that the running-code listing ends with.
// The frame listing gives every byte in decimal.
TEST(Frame, StartValuesGiveTheWorkedExample) {
    TransmitArray transmitArray = InitialTransmitArray();
    const FrameListings listings = AssembleFrame(transmitArray, PanelValues::StartValues());
    EXPECT_EQ(HexLine(FrameOf(transmitArray)), "01 02 05 01 1E 01 3C 3C 14 32 AF 14 1E 28 E4 8C");
    EXPECT_EQ(listings.parameters, kStartParameterListing);
    EXPECT_EQ(listings.frame,
              (std::vector<std::string>{" 0    1", " 1    2", " 2    5", " 3    1", " 4   30", " 5    1", " 6   60",
                                        " 7   60", " 8   20", " 9   50", "10  175", "11   20", "12   30", "13   40",
                                        "14  228", "15  140"}));
    EXPECT_EQ(listings.checkCode.size(), 14u);
    EXPECT_EQ(listings.checkCode.back(), "13  E48C");

    // The dump covers all 21 bytes of the array. After assembly, bytes 16 to 20 are still 00.
    const std::vector<std::string> dump = ArrayDump(transmitArray);
    const std::vector<std::string> expected{"  0  01", "  1  02", "  2  05", "  3  01", "  4  1E", "  5  01",
                                            "  6  3C", "  7  3C", "  8  14", "  9  32", " 10  AF", " 11  14",
                                            " 12  1E", " 13  28", " 14  E4", " 15  8C", " 16  00", " 17  00",
                                            " 18  00", " 19  00", " 20  00"};
    EXPECT_EQ(dump, expected);
}

TEST(Frame, DumpBeforeAnyAssemblyShowsTheStartContent) {
    // Before any assembly every byte is 00, except byte 14 (EE) and byte 15 (FF). Each line is
    // seven characters long, with the byte's two hex digits starting at offset 5.
    const std::vector<std::string> dump = ArrayDump(InitialTransmitArray());
    ASSERT_EQ(dump.size(), 21u);
    for (std::size_t i = 0; i < dump.size(); ++i) {
        const std::string byte = dump[i].substr(5);
        EXPECT_EQ(byte, i == 14 ? "EE" : i == 15 ? "FF" : "00") << i;
        EXPECT_EQ(dump[i].size(), 7u);
    }
}

TEST(Frame, ClearedCheckBoxesForceOnlyTheFirstByteOfTheirGroup) {
    PanelValues panel = PanelValues::StartValues();
    for (const int box : {5, 6, 8, 9, 10}) {
        panel.SetGate(box, false);
    }
    TransmitArray transmitArray = InitialTransmitArray();
    const FrameListings listings = AssembleFrame(transmitArray, panel);
    // Clearing gates 5, 6, 8, 9 and 10 zeroes bytes 6, 7, 9, 10 and 11. Bytes 12 and 13 keep 1E
    // and 28, and the check code becomes 51 57.
    EXPECT_EQ(HexLine(FrameOf(transmitArray)), "01 02 05 01 1E 01 00 00 14 00 00 00 1E 28 51 57");
    EXPECT_EQ(listings.parameters, (std::vector<std::string>{" 2 -   5", " 3 -   1", " 4 -  30", " 5 -   1", " 8 -  20",
                                                             " 9 -   0", "10 -   0", "11 -   0"}));

    // Each box alone: only its own byte changes.
    const Frame start = [] {
        TransmitArray bytes = InitialTransmitArray();
        AssembleFrame(bytes, PanelValues::StartValues());
        return FrameOf(bytes);
    }();
    // Each pair maps a gate to the one frame byte it forces to 0.
    const std::pair<int, std::size_t> gates[] = {{5, 6}, {6, 7}, {8, 9}, {9, 10}, {10, 11}};
    for (const auto& [box, byte] : gates) {
        PanelValues one = PanelValues::StartValues();
        one.SetGate(box, false);
        TransmitArray bytes = InitialTransmitArray();
        AssembleFrame(bytes, one);
        // Only bytes 0..13 are compared, because the check code in bytes 14 and 15 changes
        // whenever any of them changes.
        for (std::size_t i = 0; i < 14; ++i) {
            EXPECT_EQ(bytes[i], i == byte ? 0 : start[i]) << "check box of group " << box << " byte " << i;
        }
    }
}

TEST(Frame, ScalesAndClampsPanelValues) {
    struct Case {
        int number;
        std::int32_t value;
        std::size_t byte;
        std::uint8_t stored;
    };
    // The stored byte sits at number + 1. Parameter 9 is divided by 10 and clamped to 30..190, so
    // 1755 gives 175, 3000 gives 190 and -7 gives 30. Parameters 10 and 12 are multiplied by 10
    // and capped at 250, so 26 and 255 both give 250. Parameter 3 is clamped to 0..255. Parameter
    // 1 stores 0 as 1.
    const Case cases[] = {
        {9, 300, 10, 30},  {9, 1900, 10, 190}, {9, 1755, 10, 175}, {9, 3000, 10, 190}, {9, -7, 10, 30},
        {10, 25, 11, 250}, {11, 2, 12, 20},    {12, 26, 13, 250},  {12, 255, 13, 250}, {3, 0, 4, 0},
        {3, 255, 4, 255},  {3, 256, 4, 255},   {1, 0, 2, 1},       {6, 0, 7, 0},       {8, 255, 9, 255},
    };
    for (const Case& c : cases) {
        PanelValues panel = PanelValues::StartValues();
        panel.Value(c.number) = c.value;
        TransmitArray transmitArray = InitialTransmitArray();
        AssembleFrame(transmitArray, panel);
        EXPECT_EQ(transmitArray[c.byte], c.stored) << "parameter " << c.number << " = " << c.value;
    }
}

// Byte 18 lies beyond the frame and must survive assembly. Assembling twice from the same panel
// leaves the array and all listings unchanged.
TEST(Frame, FormingTwiceGivesTheSameFrameAndListingsAndKeepsBytes16To20) {
    TransmitArray transmitArray = InitialTransmitArray();
    transmitArray[18] = 0x5A;
    const FrameListings first = AssembleFrame(transmitArray, PanelValues::StartValues());
    const TransmitArray afterFirst = transmitArray;
    const FrameListings second = AssembleFrame(transmitArray, PanelValues::StartValues());
    EXPECT_EQ(transmitArray, afterFirst);
    EXPECT_EQ(transmitArray[18], 0x5A);
    EXPECT_EQ(first.parameters, second.parameters);
    EXPECT_EQ(first.frame, second.frame);
    EXPECT_EQ(first.checkCode, second.checkCode);

    // The panel's frame as a value is what the array holds after an assembly.
    const AssembledFrame assembled = AssembleFrame(PanelValues::StartValues());
    EXPECT_EQ(assembled.frame, FrameOf(transmitArray));
    EXPECT_EQ(assembled.listings.frame, first.frame);
}

TEST(Frame, EveryGroupWithACheckBoxIsInTheGateTable) {
    // A default-built PanelValues has every gate set. Gate 0 marks a parameter with no check box,
    // and every other gate must appear in kGateGroups.
    PanelValues panel;
    for (const ParameterInfo& parameter : kParameters) {
        EXPECT_TRUE(panel.Gate(parameter.gate)) << parameter.number;
        if (parameter.gate != 0) {
            EXPECT_NE(std::find(kGateGroups.begin(), kGateGroups.end(), parameter.gate), kGateGroups.end());
            panel.SetGate(parameter.gate, false);
            EXPECT_FALSE(panel.Gate(parameter.gate));
        }
    }
    // Gate and SetGate throw std::out_of_range for a group that is not in the table, here 7 and
    // 11.
    EXPECT_THROW(panel.Gate(7), std::out_of_range);
    EXPECT_THROW(panel.SetGate(11, true), std::out_of_range);
}

TEST(Frame, ParameterTableMatchesThePanel) {
    const PanelValues start = PanelValues::StartValues();
    for (const ParameterInfo& parameter : kParameters) {
        EXPECT_EQ(parameter.frameByte, parameter.number + 1);
        EXPECT_LE(parameter.minValue, parameter.startValue);
        EXPECT_GE(parameter.maxValue, parameter.startValue);
        EXPECT_EQ(start.Value(parameter.number), parameter.startValue);
        // Every value of the range fits its byte without wrapping.
        EXPECT_LE(parameter.number >= 10 ? parameter.maxValue * 10
                                         : parameter.maxValue / (parameter.number == 9 ? 10 : 1),
                  255);
    }
}

} // namespace
} // namespace velmar
