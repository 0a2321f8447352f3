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
constexpr TransmitArray InitialMasPer() {
    TransmitArray bytes{};
    bytes[14] = 238;
    bytes[15] = 255;
    return bytes;
}

// One parameter of the panel: the spin edit that holds it, its range, and how it reaches its frame byte.
struct ParameterInfo {
    int group;                // the panel's group number, 1..10
    int spinEdit;             // N of SpinEdit_N, 1..12
    int frameByte;            // 2..13
    int gate;                 // N of the CheckBox_N whose clearing forces the byte to 0, or 0 for none
    std::int32_t minValue;    // the panel's range, in the panel's unit
    std::int32_t maxValue;
    std::int32_t increment;
    std::int32_t startValue;
    std::string_view option;  // the command-line name, without dashes
    std::string_view meaning; // what the value sets, in words
    std::string_view unit;    // the panel's unit, in words
};

// The twelve parameters in frame byte order (SpinEdit_1 .. SpinEdit_12).
extern const std::array<ParameterInfo, 12> kParameters;

// The stored byte for a panel value: clamped into the parameter's range, then scaled (hertz / 10 for the
// opening tone, seconds * 10 for the three durations).
std::uint8_t StoredByte(const ParameterInfo& parameter, std::int32_t panelValue);

// What the panel delivers: the twelve spin edit values and the five enabling check boxes.
struct PanelValues {
    std::array<std::int32_t, 12> spinEdit{}; // SpinEdit_1 at [0] .. SpinEdit_12 at [11]
    bool CheckBox_5 = true;
    bool CheckBox_6 = true;
    bool CheckBox_8 = true;
    bool CheckBox_9 = true;
    bool CheckBox_10 = true;

    static PanelValues StartValues();
    std::int32_t& SpinEdit(int n) { return spinEdit.at(static_cast<std::size_t>(n - 1)); }
    std::int32_t SpinEdit(int n) const { return spinEdit.at(static_cast<std::size_t>(n - 1)); }
    // The state of CheckBox_N for N in {5, 6, 8, 9, 10}; true for 0 (an ungated byte).
    bool Gate(int checkBox) const;
    void SetGate(int checkBox, bool ticked);
};

// The three listings that one assembly writes.
struct FrameListings {
    std::vector<std::string> parameters; // Memo1: eight lines " 2 -   5"
    std::vector<std::string> frame;      // Memo_MasIsh: sixteen lines " 0    1"
    std::vector<std::string> checkCode;  // Memo2: fourteen lines " 0  F1D1"
};

// Sets bytes 0..15 of MasPer from the panel, with the check code in bytes 14 and 15; bytes 16..20 stay.
FrameListings AssembleFrame(TransmitArray& MasPer, const PanelValues& panel);

// The array dump: 21 lines "  0  01".
std::vector<std::string> ArrayDump(const TransmitArray& MasPer);

// Bytes 0..15 of the transmit array.
Frame FrameOf(const TransmitArray& MasPer);

// Upper-case hex separated by single spaces: "01 02 05 ...".
std::string HexLine(std::span<const std::uint8_t> bytes);

} // namespace velmar
