// The 16-byte parameter frame: the transmit array, the twelve panel parameters, frame assembly and its listings.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// The transmit array; bytes 0..15 are the parameter frame, 16..20 are written by nothing.
using TransmitArray = std::array<std::uint8_t, 21>;

inline constexpr std::size_t kFrameSize = 16;
using Frame = std::array<std::uint8_t, kFrameSize>;

// The array as it stands at program start: zeros, with 238 and 255 in bytes 14 and 15.
constexpr TransmitArray InitialTransmitArray() {
    TransmitArray bytes{};
    bytes[14] = 238;
    bytes[15] = 255;
    return bytes;
}

// One parameter of the panel: its number, its range, and how it reaches its frame byte.
struct ParameterInfo {
    int group;             // the panel's group number, 1..10
    int number;            // the parameter's number on the panel, 1..12
    int frameByte;         // 2..13
    int gate;              // the group whose enabling check box forces the byte to 0 when cleared, or 0 for none
    std::int32_t minValue; // the panel's range, in the panel's unit
    std::int32_t maxValue;
    std::int32_t increment;
    std::int32_t startValue;
    std::string_view option;  // the command-line name, without dashes
    std::string_view meaning; // what the value sets, in words
    std::string_view unit;    // the panel's unit, in words
};

// The twelve parameters in frame byte order (parameters 1 .. 12).
extern const std::array<ParameterInfo, 12> kParameters;

// The stored byte for a panel value: clamped into the parameter's range, then scaled (hertz / 10 for the
// opening tone, seconds * 10 for the three durations).
std::uint8_t StoredByte(const ParameterInfo& parameter, std::int32_t panelValue);

// The groups whose enabling check box gates their frame bytes: a cleared box forces the bytes to 0. One table for
// frame assembly, parameter sets, the command line and the panel.
inline constexpr std::array<int, 5> kGateGroups{5, 6, 8, 9, 10};

// What the panel delivers: the twelve parameter values and the five enabling check boxes.
struct PanelValues {
    std::array<std::int32_t, 12> values{}; // parameter 1 at [0] .. parameter 12 at [11]
    std::array<bool, kGateGroups.size()> gates{true, true, true, true, true}; // in the order of kGateGroups

    static PanelValues StartValues();
    // The value of parameter n, 1..12.
    std::int32_t& Value(int n) { return values.at(static_cast<std::size_t>(n - 1)); }
    std::int32_t Value(int n) const { return values.at(static_cast<std::size_t>(n - 1)); }
    // The enabling check box of group N, for N in kGateGroups; true for 0 (an ungated byte). Throws
    // std::out_of_range for a group without one.
    bool Gate(int group) const;
    void SetGate(int group, bool ticked);

    bool operator==(const PanelValues&) const = default;
};

// The three listings that one assembly writes.
struct FrameListings {
    std::vector<std::string> parameters; // parameterListing: eight lines " 2 -   5"
    std::vector<std::string> frame;      // frameListing: sixteen lines " 0    1"
    std::vector<std::string> checkCode;  // checkCodeListing: fourteen lines " 0  F1D1"
};

// The frame a panel gives, and the listings of its assembly.
struct AssembledFrame {
    Frame frame{};
    FrameListings listings;
};
AssembledFrame AssembleFrame(const PanelValues& panel);

// Sets bytes 0..15 of transmitArray from the panel, with the check code in bytes 14 and 15; bytes 16..20 stay.
FrameListings AssembleFrame(TransmitArray& transmitArray, const PanelValues& panel);

// The array dump: 21 lines "  0  01".
std::vector<std::string> ArrayDump(const TransmitArray& transmitArray);

// Bytes 0..15 of the transmit array.
Frame FrameOf(const TransmitArray& transmitArray);

// Upper-case hex separated by single spaces: "01 02 05 ...".
std::string HexLine(std::span<const std::uint8_t> bytes);

} // namespace velmar
