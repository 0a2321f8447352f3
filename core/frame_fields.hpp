// What a received frame says: its twelve parameter bytes read back into the panel's values and units.
#pragma once

#include "frame.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar {

// One parameter as a frame carries it.
struct ParameterReading {
    const ParameterInfo* info = nullptr;
    std::uint8_t stored = 0; // the frame byte
    // False when the byte is 0 in a group that an enabling check box gates: the function is not allowed.
    bool enabled = true;
    // The panel's value: hertz for the opening tone (byte * 10), seconds for group 10 (byte / 10), else the byte.
    double panelValue = 0.0;
    // The panel value lies within the panel's range (a frame from elsewhere may carry any byte).
    bool inRange = true;
    // The value in physical units, such as "50 mV", "0.1 s", "1750 Hz".
    std::string physical;
};

// The panel value that a stored byte stands for: the inverse of StoredByte.
double PanelValueOf(const ParameterInfo& parameter, std::uint8_t stored);

// The value in physical units: the panel value times the unit's scale, with its symbol.
std::string PhysicalValueText(const ParameterInfo& parameter, std::uint8_t stored);

// The twelve parameters of a frame, in frame byte order (bytes 2..13).
std::array<ParameterReading, 12> ReadParameters(const Frame& frame);

// True when bytes 14 and 15 hold the check code of bytes 0..13, high byte first.
bool CheckCodeGood(const Frame& frame);

} // namespace velmar
