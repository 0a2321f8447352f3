// Reading a frame's parameter bytes back into the panel's values and physical units.
#include "frame_fields.hpp"

#include "frame_check.hpp"

#include <cmath>
#include <cstdio>
#include <span>

namespace velmar {

namespace {

// Scale from the panel's unit to a physical unit, by the parameter's spin edit.
struct PhysicalUnit {
    double scale;
    std::string_view symbol;
};

PhysicalUnit PhysicalUnitOf(const ParameterInfo& parameter) {
    switch (parameter.number) {
    case 1:
        return {10.0, "mV"};
    case 2:
    case 3:
    case 4:
    case 7:
        return {0.1, "s"};
    case 5:
    case 6:
    case 10:
    case 11:
    case 12:
        return {1.0, "s"};
    case 8:
        return {1.0, "min"};
    case 9:
        return {1.0, "Hz"};
    default:
        return {1.0, ""};
    }
}

std::string NumberText(double value) {
    // At most one decimal place is ever needed: tenths of a second are the finest step a byte carries.
    char text[32];
    const double rounded = std::round(value * 10.0) / 10.0;
    if (rounded == std::floor(rounded)) {
        std::snprintf(text, sizeof text, "%.0f", rounded);
    } else {
        std::snprintf(text, sizeof text, "%.1f", rounded);
    }
    return text;
}

} // namespace

double PanelValueOf(const ParameterInfo& parameter, std::uint8_t stored) {
    switch (parameter.number) {
    case 9:
        return stored * 10.0;
    case 10:
    case 11:
    case 12:
        return stored / 10.0;
    default:
        return stored;
    }
}

std::string PhysicalValueText(const ParameterInfo& parameter, std::uint8_t stored) {
    const PhysicalUnit unit = PhysicalUnitOf(parameter);
    return NumberText(PanelValueOf(parameter, stored) * unit.scale) + " " + std::string(unit.symbol);
}

std::array<ParameterReading, 12> ReadParameters(const Frame& frame) {
    std::array<ParameterReading, 12> readings{};
    for (std::size_t i = 0; i < kParameters.size(); ++i) {
        const ParameterInfo& parameter = kParameters[i];
        ParameterReading& reading = readings[i];
        reading.info = &parameter;
        reading.stored = frame[static_cast<std::size_t>(parameter.frameByte)];
        // A gated byte of 0 is the cleared check box, even where 0 lies in the panel's range (group 6).
        reading.enabled = parameter.gate == 0 || reading.stored != 0;
        reading.panelValue = PanelValueOf(parameter, reading.stored);
        reading.inRange =
            !reading.enabled || (reading.panelValue >= parameter.minValue && reading.panelValue <= parameter.maxValue);
        reading.physical = PhysicalValueText(parameter, reading.stored);
    }
    return readings;
}

bool CheckCodeGood(const Frame& frame) {
    const std::uint16_t code = Crc16CcittFalse(std::span(frame).first(14));
    return frame[14] == ((code >> 8) & 0xFFu) && frame[15] == (code & 0xFFu);
}

} // namespace velmar
