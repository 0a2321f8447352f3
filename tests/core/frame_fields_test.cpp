// Reading a frame's bytes back into panel values and physical units.
#include "frame_fields.hpp"

#include <gtest/gtest.h>

namespace velmar {
namespace {

Frame FrameOfPanel(const PanelValues& panel) {
    TransmitArray transmitArray = InitialTransmitArray();
    AssembleFrame(transmitArray, panel);
    return FrameOf(transmitArray);
}

TEST(FrameFields, ReadsEveryPanelValueBackFromItsByte) {
    for (const ParameterInfo& parameter : kParameters) {
        for (std::int32_t value = parameter.minValue; value <= parameter.maxValue; value += parameter.increment) {
            const std::uint8_t stored = StoredByte(parameter, value);
            // The opening tone loses the hertz below ten.
            const double expected = parameter.number == 9 ? value / 10 * 10 : value;
            EXPECT_DOUBLE_EQ(PanelValueOf(parameter, stored), expected) << parameter.option << " " << value;
        }
    }
}

TEST(FrameFields, StartValuesInPhysicalUnits) {
    const auto readings = ReadParameters(FrameOfPanel(PanelValues::StartValues()));
    const char* expected[] = {"50 mV", "0.1 s",  "3 s",     "0.1 s", "60 s", "60 s",
                              "2 s",   "50 min", "1750 Hz", "2 s",   "3 s",  "4 s"};
    for (std::size_t i = 0; i < readings.size(); ++i) {
        EXPECT_EQ(readings[i].physical, expected[i]) << i;
        EXPECT_TRUE(readings[i].enabled);
        EXPECT_TRUE(readings[i].inRange);
        EXPECT_EQ(readings[i].info, &kParameters[i]);
    }
    EXPECT_TRUE(CheckCodeGood(FrameOfPanel(PanelValues::StartValues())));
}

TEST(FrameFields, AClearedCheckBoxReadsAsOff) {
    PanelValues panel = PanelValues::StartValues();
    for (const int box : {5, 6, 8, 9, 10}) {
        panel.SetGate(box, false);
    }
    const auto readings = ReadParameters(FrameOfPanel(panel));
    for (const ParameterReading& reading : readings) {
        // Only the first byte of a gated group is forced to 0; bytes 12 and 13 keep their values.
        EXPECT_EQ(reading.enabled, reading.info->gate == 0) << reading.info->option;
    }
    // Group 6 admits 0 on the panel, yet a 0 in its byte is the cleared box.
    panel = PanelValues::StartValues();
    panel.Value(6) = 0;
    EXPECT_FALSE(ReadParameters(FrameOfPanel(panel))[5].enabled);
}

TEST(FrameFields, FlagsBytesOutsideThePanelsRangeAndBadCheckCodes) {
    Frame frame = FrameOfPanel(PanelValues::StartValues());
    frame[2] = 200;  // VOX threshold 1..100
    frame[11] = 255; // 25.5 s, beyond 25 s
    const auto readings = ReadParameters(frame);
    EXPECT_FALSE(readings[0].inRange);
    EXPECT_EQ(readings[0].physical, "2000 mV");
    EXPECT_FALSE(readings[9].inRange);
    EXPECT_EQ(readings[9].physical, "25.5 s");
    EXPECT_FALSE(CheckCodeGood(frame));
}

} // namespace
} // namespace velmar
